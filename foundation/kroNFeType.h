// Enumerations and host callback types shared by every NF-e component.
// Members keep their order: ordinals are part of the contract.
#pragma once

#include <functional>
#include <string>

#include "platform/vexa/kroVexaTypes.h"

namespace kro {

// Supplies the components with a shared vocabulary of scoped enumerations and std::function
// callback types; nothing here runs by itself. No member has an explicit value, so its number is
// its position counted from 0: vm202a is 0 and vm60 is 5. Inserting or moving a member renumbers
// those after it and changes what stored numbers mean, so additions belong at the end. Being
// scoped, the types convert to integers or to one another only by a cast, which yields the
// position and often not the code in the name.
enum class TVersaoManual { vm202a, vm30, vm40, vm50, vm50a, vm60 };

// Members ascend by number and suffix, so < and >= compare schema packages by age of name:
// pl_008i1 lies between pl_008i and pl_008i2. The suffixes have gaps, so a position cannot be
// computed from a name.
enum class TVersaoEsquema {
  pl_005a, pl_005b, pl_005c, pl_005d, pl_005f,
  pl_006e, pl_006f, pl_006g, pl_006i, pl_006j,
  pl_006m, pl_006n, pl_006p, pl_006q, pl_006r, pl_006s, pl_006t, pl_006u, pl_006v,
  pl_008a, pl_008b, pl_008c, pl_008d, pl_008e, pl_008f, pl_008g, pl_008h, pl_008i, pl_008i1, pl_008i2,
  pl_009
};

// Positions do not line up with TTipoEmissao: moSVCAN is 1 here and teSVCAN is 5 there. Going from
// one to the other takes an explicit mapping, not a cast.
enum class TModoOperacao { moNormal, moSVCAN, moSVCRS, moEPEC };
// Production is 0, so a value-initialised variable means the live environment; set it explicitly.
// TTipoAmbiente has the same order but is a separate type.
enum class TAmbienteKind { akProducao, akHomologacao };
enum class TLayoutConvKind { lkTXTDic, lkTXTDataSet, lkTXTRec };
enum class TTipoRegraKind { rkVelmora, rkSefaz };
enum class TNSUKind { nkUltimo, nkEspecifico, nkConsChNFe };
// These are consecutive positions, not bits: lfEnvLot is 2 and lfRec is 3, so combining filters
// needs a set or a shift such as 1 << 3.
enum class TLogFilter {
  lfXml, lfNFe, lfEnvLot, lfRec, lfPedRec, lfProRec, lfDen, lfPedCan, lfCan, lfPedInu, lfInu,
  lfPedSit, lfSit, lfPedSta, lfSta, lfCustom
};
enum class TParamConsDPEC { pcChaveNFe, pcRegDpec };
enum class TImprimirFrenteVersoKind { fvDesabilitado, fvVertical, fvHorizontal };
enum class TEntregaXML { exEmail, exTessara };

// Enumerations of the typed object model.
enum class TBandeiraCartao {
  bcVisa, bcMasterCard, bcAmericanExpress, bcSorocred, bcDinersClub, bcElo, bcHipercard, bcAura, bcCabal, bcOutros
};
enum class TCondicaoVeiculo { cvAcabado, cvInacabado, cvSemiAcabado };
enum class TConsumidorFinal { cfNao, cfConsumidorFinal };
// Positions start at 0 while the NF-e numbers these regimes from 1, so a cast to integer is one
// short of the code.
enum class TCRT { crtSimplesNacional, crtSimplesExcessoReceita, crtRegimeNormal };
// The empty value comes first, so a value-initialised variable means that no code was given.
// TCstIcms differs: there the zero value is cst00, a real code.
enum class TCSOSNIcms {
  csosnVazio, csosn101, csosn102, csosn103, csosn201, csosn202, csosn203, csosn300, csosn400, csosn500, csosn900
};
// Codes are packed without gaps, so the position departs from the code: cof49 is 9 and cof99 is
// 32. TCstPis lists the same codes in the same order.
enum class TCstCofins {
  cof01, cof02, cof03, cof04, cof05, cof06, cof07, cof08, cof09,
  cof49, cof50, cof51, cof52, cof53, cof54, cof55, cof56,
  cof60, cof61, cof62, cof63, cof64, cof65, cof66, cof67,
  cof70, cof71, cof72, cof73, cof74, cof75, cof98, cof99
};
// cstVazio is 17 and cstRep60 stands last at 20, apart from cstRep41 at 16; placing it beside its
// sibling would have shifted cstVazio and the two after it.
enum class TCstIcms {
  cst00, cst10, cst20, cst30, cst40, cst41, cst45, cst50, cst51, cst60, cst70, cst80, cst81, cst90,
  cstPart10, cstPart90, cstRep41, cstVazio, cstICMSOutraUF, cstICMSSN, cstRep60
};
// Not in numeric order: ipi99 is 3 and ipi01 is 4, so comparing members with < says nothing about
// their codes.
enum class TCstIpi {
  ipi00, ipi49, ipi50, ipi99, ipi01, ipi02, ipi03, ipi04, ipi05, ipi51, ipi52, ipi53, ipi54, ipi55
};
enum class TCstPis {
  pis01, pis02, pis03, pis04, pis05, pis06, pis07, pis08, pis09,
  pis49, pis50, pis51, pis52, pis53, pis54, pis55, pis56,
  pis60, pis61, pis62, pis63, pis64, pis65, pis66, pis67,
  pis70, pis71, pis72, pis73, pis74, pis75, pis98, pis99
};
enum class TDestinoOperacao { doInterna, doInterestadual, doExterior };
enum class TDeterminacaoBaseIcms { dbiMargemValorAgregado, dbiPauta, dbiPrecoTabelado, dbiValorOperacao, dbiNenhum };
enum class TDeterminacaoBaseIcmsST {
  dbisPrecoTabelado, dbisListaNegativa, dbisListaPositiva, dbisListaNeutra, dbisMargemValorAgregado, dbisPauta
};
enum class TECFModRef { ECFModRefVazio, ECFModRef2B, ECFModRef2C, ECFModRef2D };
enum class TFinalidadeNFe { fnNormal, fnComplementar, fnAjuste, fnDevolucao };
enum class TFormaPagamento {
  fpDinheiro, fpCheque, fpCartaoCredito, fpCartaoDebito, fpCreditoLoja, fpValeAlimentacao, fpValeRefeicao,
  fpValePresente, fpValeCombustivel, fpDuplicataMercantil, fpBoletoBancario, fpSemPagamento, fpOutro
};
enum class TIndEscala { ieRelevante, ieNaoRelevante, ieNenhum };
enum class TIndicadorPagamento { ipVista, ipPrazo, ipOutras, ipNenhum };
enum class TIndicadorProcesso { ipSEFAZ, ipJusticaFederal, ipJusticaEstadual, ipSecexRFB, ipOutros };
enum class TIndicadorTotal { itSomaTotalNFe, itNaoSomaTotalNFe };
enum class TIndIEDest { inContribuinte, inIsento, inNaoContribuinte };
// Yes comes first, so iiSim is 0 and iiNao is 1; a cast to bool would give the opposite answer.
enum class TIndIncentivo { iiSim, iiNao };
enum class TIndISS {
  iiExigivel, iiNaoIncidencia, iiIsencao, iiExportacao, iiImunidade, iiExigSuspDecisaoJudicial, iiExigSuspProcessoAdm
};
enum class TModalidadeFrete {
  mfContaEmitente, mfContaDestinatario, mfContaTerceiros, mfProprioRemetente, mfProprioDestinatario, mfSemFrete
};
// mdiOutros is in the middle, at 8, with later reasons after it, so it cannot serve as an upper
// bound in a loop or range check.
enum class TMotivoDesoneracaoICMS {
  mdiTaxi, mdiDeficienteFisico, mdiProdutorAgropecuario, mdiFrotistaLocadora, mdiDiplomaticoConsular,
  mdiAmazoniaLivreComercio, mdiSuframa, mdiVendaOrgaosPublicos, mdiOutros, mdiDeficienteCondutor,
  mdiDeficienteNaoCondutor, mdiOrgaoFomento, mdiOlimpiadaRio2016, mdiSolicitadoFisco
};
// Here the positions 0 to 8 do coincide with the origin digit of the NF-e, which reordering would
// break.
enum class TOrigemMercadoria {
  oeNacional, oeEstrangeiraImportacaoDireta, oeEstrangeiraAdquiridaBrasil, oeNacionalConteudoImportacaoSuperior40,
  oeNacionalProcessosBasicos, oeNacionalConteudoImportacaoInferiorIgual40, oeEstrangeiraImportacaoDiretaSemSimilar,
  oeEstrangeiraAdquiridaBrasilSemSimilar, oeNacionalConteudoImportacaoSuperior70
};
enum class TPresencaComprador {
  pcNao, pcPresencial, pcInternet, pcTeleatendimento, pcEntregaDomicilio, pcPresencialForaEstabelecimento, pcOutros
};
enum class TProcessoEmissao {
  peAplicativoContribuinte, peAvulsaFisco, peAvulsaContribuinte, peContribuinteAplicativoFisco
};
enum class TRegTribISSQN {
  RTISSMicroempresaMunicipal, RTISSEstimativa, RTISSSociedadeProfissionais, RTISSCooperativa, RTISSMEI,
  RTISSMEEPP, RTISSNenhum
};
enum class TTipoAmbiente { taProducao, taHomologacao };
enum class TTipoArma { taUsoPermitido, taUsoRestrito };
enum class TTipoEmissao { teNormal, teContingencia, teSCAN, teDPEC, teFSDA, teSVCAN, teSVCRS, teSVCSP, teOffLine };
enum class TTipoImpressao { tiSemGeracao, tiRetrato, tiPaisagem, tiSimplificado, tiNFCe, tiMsgEletronica };
enum class TTipoIntermedio { tiContaPropria, tiContaOrdem, tiEncomenda };
enum class TTipoNFe { tnEntrada, tnSaida };
enum class TTipoOperacao { toVendaConcessionaria, toFaturamentoDireto, toVendaDireta, toOutros };
enum class TTipoViaTransp {
  tvMaritima, tvFluvial, tvLacustre, tvAerea, tvPostal, tvFerroviaria, tvRodoviaria, tvConduto, tvMeiosProprios,
  tvEntradaSaidaFicta, tvCourier, tvHandcarry
};
// The zero value means not informed, so a value-initialised variable makes no claim about
// integration.
enum class TTpIntegra { tiNaoInformado, tiPagIntegrado, tiPagNaoIntegrado };

// Host callbacks.
using TOnXmlDestinatarioEvent = std::function<void(const std::string& aFileName)>;
using TOnXmlCanDestinatarioEvent = std::function<void(const std::string& aFileName)>;
using TOnXmlManDestinatarioEvent = std::function<void(const std::string& aFileName)>;
using TOnDownloadNFeEvent = std::function<void(const std::string& aFileName)>;
using TOnLogEventNFe = std::function<void(const std::string& aNome, const std::string& aID, const std::string& aFileName)>;
using TOnLogContentEventNFe = std::function<void(const std::string& aNome, const std::string& aID,
                                                 const std::string& aFileName, const std::string& aContent)>;
// The host may replace the certificate name.
using TOnSetTextEvent = std::function<void(const std::string& aText)>;
// Hook of the version strategies on their HTTP request object; they store it
// and never call it, so the request object stays opaque here.
using TOnGetValidCertificateNFe = std::function<void(void* HTTPReqResp, void* Data)>;

}  // namespace kro
