// The rule lists each schema package loads: order, id, class, field, cStat,
// message and version of every registration, against the manual's tables.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "datasets/kroNFeDataSets.h"
#include "foundation/kroNFeUtils_Enums.h"
#include "platform/vcl/kroVclSysUtils.h"

namespace kro {
namespace {

using V = TVersaoEsquema;
using M = TVersaoManual;

// The catalogues as the manual's validation tables give them: positions, ids
// and, in brackets, the class where it is not the id with "." as "_".
constexpr std::string_view kListaVM40 =
    R"tbl(1 GA03; 2 GB07; 3 GB09.1 (GB09); 4 GB10.2; 5 GB10a; 6 GB12; 7 GB12.1; 8 GB13; 9 GB17; 10 GB20d; 11 GB20e; 12 GB20i; 13 GB22; 14 GB22.1; 15 GB23; 16 GB25; 17 GB25.1; 18 GB25.2; 19 GB26; 20 GB28; 21 GC02; 22 GC02a (GC02_a); 23 GC02a.1 (GC02_a1); 24 GC10; 25 GC10.1; 26 GC17; 27 GD01; 28 GE02; 29 GE02.1; 30 GE02.2; 31 GE03; 32 GE10; 33 GE10.1; 34 GE10.2; 35 GE14; 36 GE14.1; 37 GE17; 38 GF02; 39 GF02a (GF02_a); 40 GF07; 41 GF07.1; 42 GF07.2; 43 GG02; 44 GG02a (GG02_a); 45 GG07; 46 GG07.1; 47 GG07.2; 48 GI03; 49 GI12; 50 GI08; 51 GI08.1; 52 GI08.2; 53 GI08.3; 54 GI08.4; 55 GI08.5; 56 GI08.7; 57 GI08.8; 58 GN12; 59 GN17; 60 GU01; 61 GU05; 62 GX04; 63 GX05; 64 GX07; 65 GX17; 66 GI01; 67 GI18; 68 GY01; 69 GN28; 70 GN28.1; 71 GN28.2; 72 GW03; 73 GW04; 74 GW05; 75 GW06; 76 GW07; 77 GW08; 78 GW09; 79 GW10; 80 GW12; 81 GW11; 82 GW13; 83 GW14; 84 GW15; 85 GW18; 86 GW19; 87 GW20; 88 GW21; 89 GW22; 90 GI05.2; 91 GI05.3.)tbl";
// Items are split at ";" by Esperados, so a semicolon may stand only between them; a comma inside
// brackets is harmless. Positions give the registration order, not a sort by id: GB09.1 is third
// in kListaVM40 but 88th here, with class GB09_1_NT003_2012 in place of GB09. The same id can
// therefore name another class in each list. Item 94 is the one entry here whose class depends on
// the schema package.
constexpr std::string_view kListaVM50 =
    R"tbl(1 GA03; 2 GB07; 3 GB10.2; 4 GB10a; 5 GB12; 6 GB12.1; 7 GB13; 8 GB17; 9 GB20d; 10 GB20e; 11 GB20i; 12 GB22; 13 GB22.1; 14 GB23; 15 GB25; 16 GB25.1; 17 GB25.2; 18 GB26; 19 GB28; 20 GC02; 21 GC02a (GC02_a); 22 GC02a.1 (GC02_a1); 23 GC10; 24 GC10.1; 25 GC17; 26 GD01; 27 GE02; 28 GE02.1; 29 GE02.2; 30 GE03; 31 GE10; 32 GE10.1; 33 GE10.2; 34 GE14; 35 GE14.1; 36 GE17; 37 GF02; 38 GF02a (GF02_a); 39 GF07; 40 GF07.1; 41 GF07.2; 42 GG02; 43 GG02a (GG02_a); 44 GG07; 45 GG07.1; 46 GG07.2; 47 GI03; 48 GI12; 49 GI08; 50 GI08.1; 51 GI08.2; 52 GI08.3; 53 GI08.4; 54 GI08.5; 55 GI08.7; 56 GI08.8; 57 GN12; 58 GN17; 59 GU01; 60 GU05; 61 GX04; 62 GX05; 63 GX07; 64 GX17; 65 GI01; 66 GI18; 67 GY01; 68 GN28.2; 69 GW03 (GW03_NT003_2012); 70 GW04 (GW04_NT003_2012); 71 GW05 (GW05_NT003_2012); 72 GW06 (GW06_NT003_2012); 73 GW07 (GW07_NT003_2012); 74 GW08 (GW08_NT003_2012); 75 GW09 (GW09_NT003_2012); 76 GW10 (GW10_NT003_2012); 77 GW11 (GW11_NT003_2012); 78 GW12 (GW12_NT003_2012); 79 GW13 (GW13_NT003_2012); 80 GW14 (GW14_NT003_2012); 81 GW15 (GW15_NT003_2012); 82 GW18 (GW18_NT003_2012); 83 GW19 (GW19_NT003_2012); 84 GW20 (GW20_NT003_2012); 85 GW21 (GW21_NT003_2012); 86 GW22 (GW22_NT003_2012); 87 J02c (J02_c_NT003_2012); 88 GB09.1 (GB09_1_NT003_2012); 89 GL101 (GL101_NT003_2012); 90 GN28 (GN28_NT003_2012); 91 GN28.1 (GN28_1_NT003_2012); 92 GI05.2; 93 GI05.3; 94 GN16 (GN16_NT006_2013 when `VersaoEsquema` is pl_006s, else GN16_NT005_2012); 95 GB13a (GB13a_NT003_2013); 96 GB13b (GB13b_NT003_2013); 97 GB20 (GB20_NT003_2013); 98 GB20ha (GB20ha_NT003_2013); 99 GB20ia (GB20ia_NT003_2013); 100 GB20m (GB20m_NT003_2013); 101 GB25.3 (GB25_3_NT003_2013); 102 GW16b (GW16b_NT003_2013).)tbl";
constexpr std::string_view kListaVM50a =
    R"tbl(1 GA03; 2 GB06; 3 GB06.1; 4 GB26.1; 5 GB07; 6 GB10.3; 7 GB12; 8 GB12.1; 9 GB13; 10 GB17; 11 GB20d; 12 GB20e; 13 GB20i; 14 GB21.2; 15 GB22; 16 GB22.1; 17 GB22.3; 18 GB23; 19 GB25; 20 GB25.1; 21 GB25.2; 22 GB25.3; 23 GB25.4; 24 GB25b; 25 GB25.7; 26 GB26; 27 GB28; 28 GC02; 29 GC02a (GC02_a); 30 GC02a.1 (GC02_a1); 31 GC10; 32 GC10.1; 33 GC17; 34 GC18.14; 35 GC18.40; 36 GD01; 37 GD01.2; 38 GE02; 39 GE02.1; 40 GE02.2; 41 GE03; 42 GE10; 43 GE10.1; 44 GE10.2 (GE10_2_NT005_2013); 45 GE14 (GE14_NT005_2013); 46 GE14.1 (GE14_1_NT005_2013); 47 GE17; 48 GF02; 49 GF02a (GF02_a); 50 GF07; 51 GF07.1; 52 GF07.2; 53 GG02; 54 GG02a (GG02_a); 55 GG07; 56 GG07.1; 57 GG07.2; 58 GI03; 59 GI12; 60 GI08; 61 GI08.1; 62 GI08.2; 63 GI08.3; 64 GI08.4; 65 GI08.5 (GI08_5_NT005_2013); 66 GI08.7; 67 GI08.8 (GI08_8_NT005_2013); 68 GI08.9; 69 GI08.10; 70 GI08.12; 71 GI08.13; 72 GI17.10; 73 GI23.10; 74 GN12; 75 GN17 (GN17_NT005_2013); 76 GU01; 77 GU05.10; 78 GX04; 79 GX05; 80 GX07; 81 GX17; 82 GI01; 83 GI18; 84 GY01; 85 GW03 (GW03_NT003_2012); 86 GW04 (GW04_NT003_2012); 87 GW04.a (GW04a); 88 GW05 (GW05_NT003_2012); 89 GW06 (GW06_NT003_2012); 90 GW07 (GW07_NT003_2012); 91 GW08 (GW08_NT003_2012); 92 GW09 (GW09_NT003_2012); 93 GW10 (GW10_NT003_2012); 94 GW11 (GW11_NT003_2012); 95 GW12 (GW12_NT003_2012); 96 GI08.20 (GI08_120_NT005_2013); 97 GI08.30 (GI08_130_NT005_2013); 98 GW13 (GW13_NT003_2012); 99 GW14 (GW14_NT003_2012); 100 GW15 (GW15_NT003_2012); 101 GW18 (GW18_NT003_2012); 102 GW19 (GW19_NT003_2012); 103 GW20 (GW20_NT003_2012); 104 GW21 (GW21_NT003_2012); 105 GW22 (GW22_NT003_2012); 106 J02c (J02_c_NT003_2012); 107 GB09.1 (GB09_1_NT003_2012); 108 GB09.2; 109 GL101 (GL101_NT003_2012); 110 GN28 (GN28_NT003_2012); 111 GN28.1 (GN28_1_NT003_2012); 112 GE01; 113 GE03a; 114 GE03a.1; 115 GE03a.2; 116 GE03a.3; 117 GE04; 118 GE05; 119 GE12; 120 GE12.1; 121 GE12.2; 122 GE12.3; 123 GE16.a (GE16a); 124 GE17.1; 125 GE17.2; 126 GE17.3; 127 GI23.b; 128 GI23.d; 129 GI23d.1; 130 GI23.e; 131 GI29.a; 132 GI50; 133 GI51; 134 GI54; 135 GI54.1; 136 GL102a; 137 GLB01.3; 138 GN16_04; 139 GN16a; 140 GN16c; 141 GN17_2; 142 GN28_2 (GN28_2_NT005_2013); 143 GO09_10; 144 GQ01_2; 145 GS01_2; 146 GW16a; 147 GW22b; 148 GW22c; 149 GW22d; 150 GW22e; 151 GW22f; 152 GX04.1; 153 GZA01; 154 GZA01.1; 155 GZB02; 156 GI05.10; 157 GI05.3; 158 GLA11.10; 159 GLA16.10; 160 GN16 (GN16_NT005_2012); 161 N16.20 (N16_20_NT003_2015); 162 GW16b (GW16b_NT003_2013); 163 GNA01.20 (NA01_20_NT003_2015); 164 GNA01.30 (NA01_30_NT003_2015); 165 GNA09.10 (NA09_10_NT003_2015); 166 GNA09.30 (NA09_30_NT003_2015); 167 NA13.10 (NA13_10_NT003_2015); 168 W04c.10 (W04c_10_NT003_2015); 169 W04e.10 (W04e_10_NT003_2015); 170 W04g.10 (W04g_10_NT003_2015); 171 E16a.30 (E16a_30_NT003_2015); 172 N12.70 (N12_70_NT003_2015); 173 N12.80 (N12_80_NT003_2015); 174 N12a.70 (N12a_70_NT003_2015); 175 N23.10 (N23_10_NT003_2015); 176 NA09.20 (NA09_20_NT003_2015); 177 NA11.10 (NA11_10_NT003_2015); 178 GW16 (GW16_NT005_2013 when `VersaoEsquema` is pl_008a, else GW16_NT003_2012); 179 BA02.40 (BA02_40_NT015_002); 180 U14.10 (U14_10_NT015_002); 181 B09.30 (B09_30_NT015_002); 182 G07.20 (G07_20_NT015_002); 183 I08.190 (I08_190_NT015_002).)tbl";

// The registration values: id, cStat, field, text after "Rejeição: ", lists.
constexpr std::string_view kValores = R"tbl(
| B09.30 | "315" | "dhEmi_B09" | "Data da emissão da anterior ao início da autorização de Nota Fiscal na UF" | vm50a |
| BA02.40 | "316" | "refNFe_BA02" | "Nota Fiscal referenciada com a mesma Chave de Acesso da Nota Fiscal atual" | vm50a |
| E16a.30 | "805" | "indIEDest_E16a" | "A SEFAZ do destinatário não permite Contribuinte Isento de Inscrição Estadual." | vm50a |
| G07.20 | "278" | "cMun_G07" | "Código do munícípio do local de entrega inexistente" | vm50a |
| GA03 | "502" | "ID_A03" | "Erro na Chave de Acesso - Campo ID não corresponde à concatenação dos campos correspondentes" | all |
| GB06 | "765" | "mod_B06" | "Lote só poderá conter NF-e ou NFC-e" | vm50a |
| GB06.1 | "450" | "mod_B06" | "Modelo da NF-e diferente de 55" | vm50a |
| GB07 | "266" | "serie_B07" | "Série utilizada fora da faixa permitida no WebService (0-899)" | all |
| GB09.1 | "228" | "dEmi_B09" | "Data de Emissão muito atrasada" | vm40, vm50 |
| GB09.1 | "228" | "dhEmi_B09" | "Data de Emissão muito atrasada" | vm50a |
| GB09.2 | "703" | "dhEmi_B09" | "Data-Hora de Emissão posterior ao horário de recebimento " | vm50a |
| GB10.2 | "506" | "dSaiEnt_B10" | "Data de Saída menor que a Data de Emissão" | vm40, vm50 |
| GB10.3 | "506" | "dhSaiEnt_B10" | "Data de Saída menor que a Data de Emissão" | vm50a |
| GB10a | "NT 2011.004 (Item 2.1)" | "hSaiEnt_B10a" | "Hora Saída (hSaiEnt_B10a) não pode ser informada sem sua respectiva Data de Saída (dSaiEnt_B10)" | vm40, vm50 |
| GB12 | "270" | "cMunFG_B12" | "Código Município do fato gerador: dígito inválido" | all |
| GB12.1 | "271" | "cMunFG_B12" | "Código do Município do Fato Gerador difere da UF do Emitente" | all |
| GB13 | "547" | "refNFe_B13" | "Dígito Verificador da Chave de Acesso da NF-e Referenciada inválido." | vm40, vm50 |
| GB13 | "547" | "refNFe_BA02" | "Dígito Verificador da Chave de Acesso da NF-e Referenciada inválido." | vm50a |
| GB13a | "679" | "refNFe_B13" | "Modelo da NF-e referenciada diferente de 55" | vm50 |
| GB13b | "680" | "refNFe_B13" | "Duplicidade de NF-e referenciada (Chave de Acesso referenciada mais de uma vez)" | vm50 |
| GB17 | "548" | "CNPJ_B17" | "CNPJ da NF Referenciada inválido" | vm40, vm50 |
| GB17 | "548" | "CNPJ_BA06" | "CNPJ da NF Referenciada inválido" | vm50a |
| GB20 | "681" | "refNF_B20" | "Duplicidade de NF Modelo 1 referenciada (CNPJ, Modelo, Série e Número)" | vm50 |
| GB20d | "549" | "CNPJ_B20d" | "CNPJ da NF Referenciada de produtor inválido" | all |
| GB20e | "550" | "CPF_B20e" | "CPF da NF Referenciada de produtor inválido" | all |
| GB20ha | "682" | "refNFP_B20ha" | "Duplicidade de NF de Produtor referenciada (IE, Modelo, Série e Número)" | vm50 |
| GB20i | "552" | "refCTe_B20i" | "Dígito Verificador da Chave de Acesso do CT-e Referenciado inválido." | all |
| GB20ia | "683" | "refCTe_B20i" | "Modelo do CT-e referenciado diferente de 57" | vm50 |
| GB20m | "684" | "refECF_B20m" | "Duplicidade de Cupom Fiscal referenciado (Modelo, Número de Ordem e COO)" | vm50 |
| GB21.2 | "710" | "tpImp_B21" | "NF-e com formato de DANFE inválido" | vm50a |
| GB22 | "556" | "tpEmis_B22" | "Justificativa de entrada em Contingencia não deve ser informado para tipo de emissão Normal" | all |
| GB22.1 | "557" | "tpEmis_B22" | "A Justificativa de entrada em Contingência deve ser informada" | vm40, vm50 |
| GB22.1 | "711" | "tpEmis_B22" | "NF-e com contingência off-line " | vm50a |
| GB22.3 | "570" | "tpEmis_B22" | "Tipo de Emissão 3, 6 ou 7 só é válido nas contingências SCAN/SVC" | vm50a |
| GB23 | "253" | "cDV_B23" | "Dígito Verificador da chave de acesso composta inválida" | all |
| GB25 | "254" | "finNFe_B25" | "NF-e complementar não possui NF referenciada" | all |
| GB25.1 | "255" | "finNFe_B25" | "NF-e complementar possui mais de uma NF referenciada" | all |
| GB25.2 | "269" | "finNFe_B25" | "CNPJ Emitente da NF Complementar difere do CNPJ da NF Referenciada" | all |
| GB25.3 | "678" | "retNFe_B13 ou cUF_B15" | "NF referenciada com UF diferente da NF-e complementar" | vm50 |
| GB25.3 | "254" | "finNFe_B25" | "NF-e complementar não possui NF referenciada" | vm50a |
| GB25.4 | "255" | "finNfe_B25" | "NF-e complementar possui mais de uma NF referenciada" | vm50a |
| GB25.7 | "321" | "finNFe_B25" | "NF-e de devolução de mercadoria não possui documento fiscal referenciado" | vm50a |
| GB25b | "794" | "indPres_B25b" | "NF-e com indicativo de NFC-e com entrega a domicílio" | vm50a |
| GB26 | "451" | "procEmi_B26" | "Processo de Emissão informado inválido" | all |
| GB26.1 | "370" | "procEmi_B26" | "Nota Fiscal Avulsa com tipo de emissão inválido" | vm50a |
| GB28 | "558" | "dhCont_B28" | "Data de entrada em contingência posterior a data de emissão" | all |
| GC02 | "207" | "CNPJ_C02" | "CNPJ do emitente inválido" | all |
| GC02a | "407" | "CPF_C02a" | "O CPF só pode ser informado no campo emitente para a NF-e avulsa" | all |
| GC02a.1 | "401" | "CPF_C02a" | "CPF do remetente inválido" | vm40, vm50 |
| GC02a.1 | "401" | "CPF_C02a" | "CPF do emitente inválido" | vm50a |
| GC10 | "272" | "cMun_C10" | "Código Município deo emitente: Dígito inválido" | all |
| GC10.1 | "273" | "cMun_C10" | "Código Município do Emitente difere da UF do emitente" | all |
| GC17 | "229" | "IE_C17" | "IE do Emitente não informada" | all |
| GC18.14 | "347" | "IEST_C18" | "Informada IE do substituto tributário em operação com o Exterior" | vm50a |
| GC18.40 | "363" | "IEST_C18" | "IE do substituto tributário idêntica à IE do emitente ou do destinatário" | vm50a |
| GD01 | "403" | — | "O grupo de informações da NF-e avulsa é de uso exclusivo do Fisco" | all |
| GD01.2 | "369" | "ProcEmi" | "Não informado o grupo avulsa na emissão pelo Fisco" | vm50a |
| GE01 | "719" | — | "NF-e sem a identificação do destinatário" | vm50a |
| GE02 | "507" | "CNPJ_E02" | "O CNPJ do Destinatário/remetente não deve ser informado em operação com o exterior" | all |
| GE02.1 | "508" | "CNPJ_E02" | "O CNPJ com conteúdo nulo só é válido em operação com exterior" | all |
| GE02.2 | "208" | "CNPJ_E02" | "CNPJ do destinatário inválido" | all |
| GE03 | "237" | "CPF_E03" | "CPF do destinatário inválido" | all |
| GE03a | "720" | "idEstrangeiro_E03a" | "Na operação com Exterior deve ser informada tag idEstrangeiro" | vm50a |
| GE03a.1 | "721" | "idEstrangeiro_E03a" | "Operação interestadual deve informar CNPJ ou CPF" | vm50a |
| GE03a.2 | "722" | "indPres_B25b" | "Operação interna com idEstrangeiro informado deve ser presencial" | vm50a |
| GE03a.3 | "723" | "idEstrangeiro_E03a" | "Operação interna com idEstrangeiro informado deve ser para consumidor final" | vm50a |
| GE04 | "724" | "xNome_E04" | "NF-e sem o nome do destinatário" | vm50a |
| GE05 | "726" | "enderDest_E05" | "NF-e sem a informação de endereço do destinatário" | vm50a |
| GE10 | "274" | "cMun_E10" | "Código do Município do Destinatário: dígito inválido" | all |
| GE10.1 | "275" | "cMun_E10" | "Código do Município do Destinatário difere da UF do destinatário" | all |
| GE10.2 | "509" | "cMun_E10" | "Informado Código do Município Diferente de 9999999 para operação com exterior" | all |
| GE12 | "727" | "UF_E12" | "Operação com Exterior e UF diferente de EX" | vm50a |
| GE12.1 | "771" | "UF_C12" | "Operação Interestadual e UF de destino com EX" | vm50a |
| GE12.2 | "772" | "UF_C12" | "Operação Interestadual e UF de destino igual à UF do emitente" | vm50a |
| GE12.3 | "773" | "UF_C12" | "Operação Interna e UF de destino difere da UF do emitente" | vm50a |
| GE14 | "510" | "cPais_E14" | "Operação com Exterior e Código País destinatário é 1058 (Brasil) ou não informado" | all |
| GE14.1 | "511" | "cPais_E14" | "Não é de Operação com Exterior e Código País destinatário difere de 1058(Brasil)" | all |
| GE16.a | "790" | "indIEDest_E16a" | "Operação com Exterior para destinatário Contribuinte de ICMS" | vm50a |
| GE17 | "210" | "IE_E17" | "IE do Destinatário inválida" | all |
| GE17.1 | "728" | "IE_E17" | "NF-e sem informação da IE do destinatário" | vm50a |
| GE17.2 | "791" | "IE_E17" | "NF-e com indicação de destinatário isentode IE, com a informação da IE do destinatário" | vm50a |
| GE17.3 | "792" | "IE_E17" | "Informada a IE do destinatário para operação com destinatário no Exterior" | vm50a |
| GF02 | "512" | "CNPJ_F02" | "CNPJ do local de Retirada inválido" | all |
| GF02a | "540" | "CPF_F02a" | "CPF do local de Retirada inválido" | all |
| GF07 | "513" | "cMun_F07" | "Código Município do Local de Retirada deve ser 9999999 para UF = EX" | all |
| GF07.1 | "276" | "cMun_F07" | "Código Município do Local de Retirada: dígito inválido" | all |
| GF07.2 | "277" | "cMun_F07" | "Código do Município do Local de Retirada difere da UF do Local de Retirada" | all |
| GG02 | "514" | "CNPJ_G02" | "CNPJ do local de Entrega inválido" | all |
| GG02a | "541" | "CPF_G02a" | "CPF do local de Entrega inválido" | all |
| GG07 | "515" | "cMun_G07" | "Código Município do Local de Entrega deve ser 9999999 para UF = EX" | all |
| GG07.1 | "279" | "cMun_G07" | "Código Município do Local de Entrega: dígito inválido" | all |
| GG07.2 | "279" | "cMun_G07" | "Código do Município do Local de Entrega difere da UF do Local de Entrega" | all |
| GI01 | — | — | "Número de ocorrências da Declaração de Importação maior que 100" | all |
| GI03 | "611" | "cEAN_I03" | "cEAN inválido" | all |
| GI05.2 | "777" | "NCM_I05" | "Obrigatória a informação do NCM completo" | vm40, vm50 |
| GI05.3 | "471" | "NCM_I05" | "Informado NCM=00 indevidamente" | all |
| GI05.10 | "777" | "NCM_I05" | "Obrigatória a informação do NCM completo" | vm50a |
| GI08 | "518" | "CFOP_I08" | "CFOP de entrada para NF-e de saída" | all |
| GI08.1 | "519" | "CFOP_I08" | "CFOP de saída para NF-e de entrada" | all |
| GI08.2 | "520" | "CFOP_I08" | "CFOP de operação com exterior e UF destinatário difere de EX" | all |
| GI08.3 | "521" | "CFOP_I08" | "CFOP de Operação Estadual e UF do emitente difere da UF do destinatário para destinatário contribuinte do ICMS" | all |
| GI08.4 | "522" | "CFOP_I08" | "CFOP de Operação Estadual e UF emitente difere UF destinatário" | vm40, vm50 |
| GI08.4 | "732" | "CFOP_I08" | "CFOP de operação interestadual e idDest <> 2" | vm50a |
| GI08.5 | "523" | "CFOP_I08" | "CFOP não é de Operação Estadual e UF emitente igual UF destinatário" | vm40, vm50 |
| GI08.5 | "733" | "CFOP_I08" | "CFOP de operação interna e idDest <> 1" | vm50a |
| GI08.7 | "525" | "CFOP_I08" | "CFOP de importação e não informado dados da DI" | all |
| GI08.8 | "526" | "CFOP_I08" | "CFOP de Exportação e não informado Local de Embarque" | all |
| GI08.9 | "731" | "CFOP_I08" | "CFOP de operação com Exterior e idDest <> 3" | vm50a |
| GI08.10 | "732" | "CFOP_I08" | "CFOP de operação interestadual e idDest <> 2" | vm50a |
| GI08.12 | "327" | "CFOP_I08" | "CFOP inválido para Nota Fiscal com finalidade de devolução" | vm50a |
| GI08.13 | "328" | "CFOP_I08" | "CFOP de devolução de mercadoria para NF-e que não tem finalidade de devolução de mercadoria" | vm50a |
| GI08.20 | "597" | — | "CFPO de importação e não informado dados de IPI" | vm50a |
| GI08.30 | "599" | — | "CFOP de Importação e não informado dados de II" | vm50a |
| GI12 | "612" | "cEANTrib_I12" | "cEANTrib inválido" | all |
| GI17.10 | "483" | "vDesc_I17" | "Valor do desconto maior que valor do produto" | vm50a |
| GI18 | — | — | "Número de ocorrências das Adições maior que 100" | all |
| GI23.10 | "376" | "dDesemb_I23" | "Data do Desembaraço Aduaneiro inválida" | vm50a |
| GI23.b | "330" | "vAFRMM_I23b" | "Informar o Valor da AFRMM na importação por via marítima" | vm50a |
| GI23.d | "331" | "CNPJ_I23d" | "Informar o CNPJ do adquirente ou do encomendante nesta forma de importação" | vm50a |
| GI23.e | "333" | "UFTerceiro_I23e" | "Informar a UF do adquirente ou do encomendante nesta forma de importação" | vm50a |
| GI23d.1 | "332" | "CNPJ_I23d" | "CNPJ do adquirente ou do encomendante da importação inválido" | vm50a |
| GI29.a | "334" | "nDraw_I29a" | "Número do processo de drawback não informado na importação" | vm50a |
| GI50 | "336" | "detExport_I50" | "Informado o grupo de exportação no item para CFOP que não é de exportação" | vm50a |
| GI51 | "338" | "nDraw_I51" | "Número do processo de drawback não informado na exportação" | vm50a |
| GI54 | "342" | "chNFe_I54" | "Chave de Acesso informada na Exportação Indireta com DV inválido" | vm50a |
| GI54.1 | "343" | "chNFe_I54" | "Modelo da NF-e informada na Exportação Indireta diferente de 55" | vm50a |
| GL101 | "660" | — | "CFOP de Combustível e não informado grupo de combustível da NF-e." | vm50, vm50a |
| GL102a | "461" | "pMixGN_L102a" | "Informado percentual de Gás Natural na mistura para produto diferente de GLP" | vm50a |
| GLA11.10 | "379" | "encerrante_LA11" | "Grupo de Encerrante na NF-e (modelo 55) para CFOP diferente de venda de combustível para consumidor final" | vm50a |
| GLA16.10 | "380" | "vEncFin_LA16" | "Valor do Encerrante final não é superior ao Encerrante inicial" | vm50a |
| GLB01.3 | "350" | "nRECOPI_LB01" | "Número RECOPI inválido" | vm50a |
| GN12 | "527" | "CST_N12" | "Operação de Exportação com informação de ICMS incompatível" | vm40 |
| GN12 | "527" | "CST_N12 ou CSOSN_N12a" | "Operação de Exportação com informação de ICMS incompatível" | vm50, vm50a |
| GN16 | "663" | "orig_N11" | "Alíquota do ICMS com valor superior a 4 por cento na operação de saída interestadual com produtos importados" | vm50, vm50a |
| GN16_04 | "663" | "pICMS_N16" | "Alíquota do ICMS com valor superior a 4 por cento na operação de saída interestadual com produtos importados" | vm50a |
| GN16a | "351" | "vICMSOp_N16a" | "Valor do ICMS da Operação no CST=51 difere do produto BC e Alíquota" | vm50a |
| GN16c | "352" | "vICMSDif_N16c" | "Valor do ICMS Diferido no CST=51 difere do produto Valor ICMS Operação e percentual diferimento" | vm50a |
| GN17 | "528" | "vICMS_N17" | "Valor do ICMS difere do produto BC e Alíquota" | all |
| GN17_2 | "528" | "vICMS_N17" | "Valor do ICMS difere do produto BC e Alíquota" | vm50a |
| GN28 | "625" | "motDesICMS_N28" | "Inscrição SUFRAMA deve ser informada na venda com isenção para ZFM" | all |
| GN28.1 | "626" | "motDesICMS_N28" | "O CFOP de operação isenta para ZFM deve ser 6109 ou 6110" | vm40 |
| GN28.1 | "626" | "motDesICMS_N28" | "CFOP de operação isenta para ZFM diferente do previsto" | vm50, vm50a |
| GN28.2 | "627" | "motDesICMS_N28" | "O valor do ICMS desonerado deve ser informado" | vm40, vm50 |
| GN28_2 | "626" | "motDesICMS_N28" | "CFOP de operação isenta para ZFM diferente do previsto" | vm50a |
| GNA01.20 | "694" | "ICMSUFDest_NA07" | "Não informado o grupo de ICMS para a UF de destino" | vm50a |
| GNA01.30 | "695" | "ICMSUFDest_NA07" | "Informado indevidamente o grupo de ICMS para a UF de destino" | vm50a |
| GNA09.10 | "697" | "pICMSInter_NA09" | "Alíquota interestadual do ICMS para produtos importados com origem diferente dos previstos " | vm50a |
| GNA09.30 | "698" | "pICMSInter_NA09" | "Alíquota interestadual do ICMS imcompátivel com as UF envolvidas na operação" | vm50a |
| GO09_10 | "388" | "cEnq_O06" | "Código de Situação Tributária do IPI incompatível com o Código de Enquadramento Legal do IPI" | vm50a |
| GQ01_2 | "745" | — | "NF-e sem grupo do PIS" | vm50a |
| GS01_2 | "748" | — | "NF-e sem grupo do COFINS" | vm50a |
| GU01 | "530" | — | "Operação com tributação de ISSQN sem informar a Inscrição Municipal" | all |
| GU05 | "287" | "cMunFG_U05" | "Código do município de ocorrência do fato gerador do ISSQN" | vm40, vm50 |
| GU05.10 | "287" | "cMunFG_U05" | "Código Município do Fato Gerador de ISSQN inexistente" | vm50a |
| GW03 | "531" | — | "Total da BC ICMS difere do somatório dos itens" | all |
| GW04 | "532" | — | "Total do ICMS difere do somatório dos itens" | all |
| GW04.a | "795" | "vICMSDeson_W04a" | "Total do ICMS desonerado difere do somatório dos itens" | vm50a |
| GW05 | "533" | — | "Total da BC ICMS-ST difere do somatório dos itens" | all |
| GW06 | "534" | — | "Total do ICMS-ST difere do somatório dos itens" | all |
| GW07 | "564" | — | "Total do Produto/Serviço difere do somatório dos itens" | all |
| GW08 | "535" | — | "Total do Frete difere do somatório dos itens" | all |
| GW09 | "536" | — | "Total do Seguro difere do somatório dos itens" | all |
| GW10 | "537" | — | "Total do Desconto difere do somatório dos itens" | all |
| GW11 | "601" | "vII_P04" | "Total do vII difere do somatório dos itens" | all |
| GW12 | "538" | — | "Total do IPI difere do somatório dos itens" | all |
| GW13 | "602" | "vPIS_Q09" | "Total do PIS difere do somatório dos itens sujeitos ao ICMS" | all |
| GW14 | "603" | "vCOFINS_S11" | "Total do COFINS difere do somatório dos itens sujeitos ao ICMS" | all |
| GW15 | "604" | "vOutro_I17a" | "Total do vOutro difere do somatório dos itens" | all |
| GW16 | "610" | "vNF_W16" | "Total da NF difere do somatório dos Valores compõe o valor Total da NF" | vm50a |
| GW16a | "685" | "vTotTrib_W16a" | "Total do Valor Aproximado dos Tributos difere do somatório dos itens" | vm50a |
| GW16b | "685" | "vTotTrib_W16a" | "Total do Valor Aproximado dos Tributos difere do somatório dos itens" | vm50, vm50a |
| GW18 | "605" | "vProd_I11" | "Total do vServ difere do somatório do vProd dos itens sujeito ao ISSQN" | all |
| GW19 | "606" | "vBC_U02" | "Total do vBC do ISS difere do somatório dos itens" | all |
| GW20 | "607" | "vISSQN_U04" | "Total do ISS difere do somatório dos itens" | all |
| GW21 | "608" | "vPIS_Q09" | "Total do PIS difere do somatório dos itens sujeitos ao ISSQN" | all |
| GW22 | "609" | "vCOFINS_S11" | "Total do COFINS difere do somatório dos itens sujeitos ao ISSQN" | all |
| GW22b | "364" | "vDeducao_W22b" | "Total do valor da dedução do ISS difere do somatório dos itens" | vm50a |
| GW22c | "365" | "vOutro_W22c" | "Total de outras retenções difere do somatório dos itens" | vm50a |
| GW22d | "366" | "vDescIncond_W22d" | "Total do desconto incondicionado ISS difere do somatório dos itens" | vm50a |
| GW22e | "367" | "vDescCond_W22e" | "Total do desconto condicionado ISS difere do somatório dos itens" | vm50a |
| GW22f | "368" | "vISSRet_W22f" | "Total de ISS retido difere do somatório dos itens" | vm50a |
| GX04 | "542" | "CNPJ_X04" | "CNPJ do transportador inválido" | all |
| GX04.1 | "362" | "CNPJ_X04" | "Venda de combustível sem informação do Transportador" | vm50a |
| GX05 | "543" | "CPF_X05" | "CPF do transportador inválido" | all |
| GX07 | "559" | "UF_X10" | "UF do Transportador não informada" | all |
| GX17 | "288" | "cMunFG_X17" | "Código do município do FG - Transporte: dígito inválido" | all |
| GY01 | — | — | "Número de ocorrências do Grupo da Duplicata maior que 120" | all |
| GZA01 | "355" | — | "Informar o local de saída do Pais no caso da exportação" | vm50a |
| GZA01.1 | "356" | — | "Informar o local de saída do Pais somente no caso da exportação" | vm50a |
| GZB02 | "359" | "xNEmp_ZB02" | "NF-e de venda a Órgão Público sem informa a Nota de Empenho" | vm50a |
| I08.190 | "701" | "CFOP_I08" | "Não informado nota fiscal referenciada (CFOP de Exportação Indireta)" | vm50a |
| J02c | "615" | — | "Chave de Acesso inválida (Ano < 06 ou Ano maior que Ano corrente)." | vm50, vm50a |
| N12.70 | "508" | "indIEDest_E16a" | "CST incompatível na operação com Não Contribuinte." | vm50a |
| N12.80 | "529" | "indIEDest_E16a" | "CST incompatível na operação com Contribuinte Isento de Inscrição Estadual" | vm50a |
| N12a.70 | "600" | "CSOSN_N12a" | "CSOSN incompatível na operação com Não Contribuinte" | vm50a |
| N16.20 | "693" | "orig_N11" | "Alíquota de ICMS superior a definida para a operação interestadual" | vm50a |
| N23.10 | "806" | "vICMSST_N23" | "Operação com ICMS-ST sem informação do CEST" | vm50a |
| NA09.20 | "697" | "pICMSInter_NA09" | "Alíquota interestadual do ICMS com origem diferente do previsto" | vm50a |
| NA11.10 | "699" | "pICMSInterPart_NA11" | "Percentual do ICMS interestadual para a UF de destino difere do previsto para o ano da data de emissão" | vm50a |
| NA13.10 | "793" | "vFCPUFDest_NA13" | "Valor do ICMS relativo ao Fundo de Combate à Pobreza na UF de destino difere do calculado" | vm50a |
| U14.10 | "389" | "cMun_U14" | "Código do Município ISSQN inexistente" | vm50a |
| W04c.10 | "798" | "vFCPUFDest_W04c" | "Valor total do ICMS relativo Fundo de Combate à Pobreza (FCP) da UF de destino difere do somatório do valor dos itens" | vm50a |
| W04e.10 | "799" | "vICMSUFDest_W04e" | "Valor do ICMS de partilha da UF do destinatário difere do somatório dos itens" | vm50a |
| W04g.10 | "800" | "vICMSUFRemet_W04g" | "Valor total do ICMS Interestadual da UF do remetente difere do somatório dos itens" | vm50a |
)tbl";

// One expected registration, built in two stages. Valores fills in what the value table knows (id,
// field, cStat, message), and Esperados then adds the class and version, which depend on the list
// and the package.
struct TEsperado {
  // Valores initialises this struct by position, so the order of the members is part of its
  // contract. Campo comes before CStat here, whereas a table row gives cStat first. All five are
  // strings, so swapping two of them would still compile and only show up as failed comparisons.
  std::string Id, Classe, Campo, CStat, Mensagem;
  // Valores stores vm50 here merely as a filler; Esperados overwrites it for each entry before the
  // test reads it.
  M Versao;
};

// Turns one table cell into its value. The cell must be either the dash or a text in quotes.
// Trimming happens before the quotes come off, so blanks inside them survive: the GB09.2 message
// keeps its trailing blank, and the comparison with the registered message depends on that.
std::string Unquote(std::string s) {
  s = Trim(s);
  // The dash marks a value the rule registers as empty, such as the field of GW03 or both cStat
  // and field of GI01.
  if (s == "—") return {};
  // Drops the first and last character without checking that they are quotes, so an unquoted cell
  // would lose two real characters. A cell shorter than two characters breaks the length
  // arithmetic.
  return s.substr(1, s.size() - 2);
}

// (id, list) -> cStat, field, message.
std::map<std::pair<std::string, std::string>, TEsperado> Valores() {
  // The key pairs the id with the list name because one id can carry different values per manual.
  // GB09.1 has field dEmi_B09 under vm40 and vm50 but dhEmi_B09 under vm50a, so the id alone would
  // let one row hide the other.
  std::map<std::pair<std::string, std::string>, TEsperado> valores;
  // The raw string begins and ends with a line break, so the split can yield empty pieces at both
  // ends. They are skipped below, before substr(2) is applied, which would throw on an empty line.
  for (const std::string& linha : SplitAny(kValores, "\n")) {
    if (linha.empty()) continue;
    // Receives the five cells of a row in table order: id, cStat, field, text, lists. They are
    // read by fixed index further down with no bounds check, so each row must have all five
    // columns.
    std::vector<std::string> c;
    // Skips the leading "| " so that the first cell starts at once. The view points into linha,
    // which lives for the whole iteration, and each cell is copied into its own string before the
    // view moves on.
    std::string_view resto = std::string_view(linha).substr(2);
    while (!resto.empty()) {
      // Cells are separated by a bar with a blank on each side. A message may hold a bare bar or a
      // comma, but the sequence blank, bar, blank inside a text would split it in two and shift
      // the later columns.
      std::size_t p = resto.find(" | ");
      // The last cell ends in " |" with nothing after it, so the three-character separator is not
      // found. For a remainder of "all |", p becomes 3 and the cell is "all".
      if (p == std::string_view::npos) p = resto.rfind(" |");
      c.emplace_back(resto.substr(0, p));
      // After the last cell, p + 3 is one more than what remains: for "all |" it is 6 against a
      // size of 5. Removing more than the view holds is undefined, so the minimum caps it, which
      // also empties the view and ends the loop.
      resto.remove_prefix(std::min(resto.size(), p + 3));
    }
    const std::string id = Trim(c[0]);
    // Column 3 is the text alone; the table leaves out the common prefix, which is added next.
    const std::string texto = Unquote(c[3]);
    // Most messages get "Rejeição: " in front, with two exceptions. GI01, GI18 and GY01, the rules
    // with neither cStat nor field, are registered without the prefix. GN16 is registered with an
    // extra blank before it. The test is on the full id, so GN16_04, GN16a and GN16c take the
    // normal prefix.
    std::string mensagem = id == "GI01" || id == "GI18" || id == "GY01" ? texto
                           : id == "GN16"                               ? " Rejeição: " + texto
                                                                        : "Rejeição: " + texto;
    // "all" stands for the three lists. Otherwise the blank after the comma is removed before
    // splitting, so "vm40, vm50" gives the keys "vm40" and "vm50"; a key of " vm50" would never be
    // found by the lookup in Esperados.
    std::vector<std::string> listas = Trim(c[4]) == "all" ? std::vector<std::string>{"vm40", "vm50", "vm50a"}
                                                          : SplitAny(StringReplace(c[4], " ", ""), ",");
    // Stores one copy of the row for each list it applies to. Assignment through the index
    // operator means that a second row for the same id and list would silently replace the first,
    // so such pairs must be unique in the table. The class stays empty and the version is a filler
    // until Esperados sets them.
    for (const std::string& lista : listas)
      valores[{id, lista}] = TEsperado{id, "", Unquote(c[2]), Unquote(c[1]), mensagem, M::vm50};
  }
  return valores;
}

// The expected rules of a catalogue for one schema package.
std::vector<TEsperado> Esperados(std::string_view aLista, const std::string& aManual, V aEsquema) {
  // Being static, the table is parsed on the first call and then shared by the remaining
  // parameterised cases. It is const, so no case can alter what the next one sees.
  static const auto valores = Valores();
  // Any name other than "vm40" or "vm50" counts as vm50a here, so a misspelt aManual shows up only
  // through failed lookups in the value table, whose keys use the exact name.
  const M versao = aManual == "vm40" ? M::vm40 : aManual == "vm50" ? M::vm50 : M::vm50a;
  std::vector<TEsperado> esperados;
  // The item is taken by value because it is trimmed and cut in place below.
  for (std::string item : SplitAny(aLista, ";")) {
    item = Trim(item);
    // The last item ends in a full stop that closes the sentence. It has to go first: "91 GI05.3."
    // would otherwise give the unknown id "GI05.3.", and in the other two lists the closing
    // bracket would no longer be the last character, which the class extraction relies on.
    if (!item.empty() && item.back() == '.') item.pop_back();
    // The first blank ends the position, and what follows is the id with its optional bracket. "3
    // GB09.1 (GB09)" gives 3 and "GB09.1 (GB09)".
    const std::size_t b1 = item.find(' ');
    const int posicao = StrToInt(item.substr(0, b1));
    std::string id = item.substr(b1 + 1);
    std::string classe;
    // The id contains no blank, so the first " (" marks where it ends and the class note begins.
    if (std::size_t par = id.find(" ("); par != std::string::npos) {
      // Skips the blank and the opening bracket, and leaves out the closing one. For "GB09.1
      // (GB09)" the size is 13 and par is 6, so it takes 4 characters from index 8: "GB09". The
      // class must be cut out before id is shortened on the next line, because both come from the
      // same string.
      classe = id.substr(par + 2, id.size() - par - 3);
      id = id.substr(0, par);
      // "A when `VersaoEsquema` is pl_x, else B"
      if (std::size_t quando = classe.find(" when `VersaoEsquema` is "); quando != std::string::npos) {
        // The class before "when" applies to the named package. For item 94 of the vm50 list this
        // is GN16_NT006_2013.
        const std::string alternativa = classe.substr(0, quando);
        // 25 is the length of the marker " when `VersaoEsquema` is " including its outer blanks.
        // It must change with the marker's wording, or the package name would be cut in the wrong
        // place and never match.
        const std::string resto = classe.substr(quando + 25);
        const std::size_t virgula = resto.find(", else ");
        // The package name is compared in the form VersaoEsquemaToStr gives. For item 94, pl_006s
        // selects GN16_NT006_2013 and pl_006m falls to GN16_NT005_2012. The 7 is the length of ",
        // else ".
        classe = resto.substr(0, virgula) == VersaoEsquemaToStr(aEsquema) ? alternativa
                                                                          : resto.substr(virgula + 7);
      }
    } else {
      // Without a bracket the class follows from the id, so GB10.2 becomes GB10_2; an id without a
      // dot, such as GA03, is used as it is.
      classe = StringReplace(id, ".", "_");
    }
    // The id is looked up under the manual's name, not the package's, because packages that share
    // a manual also share its values.
    auto it = valores.find({id, aManual});
    // EXPECT is used because the ASSERT macros return without a value and so cannot be used in a
    // function that returns a vector.
    EXPECT_NE(it, valores.end()) << id << " " << aManual;
    // The end iterator must not be dereferenced, so the item is left out once the failure is
    // recorded. The result is then one entry short, which makes the position check fail for the
    // items after it and stops the calling test at its size comparison.
    if (it == valores.end()) continue;
    // A copy, because the table is shared between packages while class and version belong to this
    // one call.
    TEsperado e = it->second;
    // The lists give the class without its common prefix, so "GA03" is compared as "TkroNFeGA03".
    e.Classe = "TkroNFe" + classe;
    // Position 67 is made under vm50 and position 178 by the four-value
    // constructor.
    e.Versao = aManual == "vm50a" && (posicao == 67 || posicao == 178) ? M::vm50 : versao;
    // Checks the list itself: the position written in it must equal the entry's place in the
    // result, which starts at 1 while the vector is still empty. A gap, a repeated number or a
    // skipped item in the list fails here, before the controller is compared with it.
    EXPECT_EQ(posicao, static_cast<int>(esperados.size()) + 1);
    esperados.push_back(e);
  }
  return esperados;
}

// One test parameter: a schema package and the number of rules it must load.
struct TCaso {
  V Esquema;
  // Written out separately from the lists, so that a rule dropped from both the list and the
  // controller is still noticed. Zero means that the package loads no rules at all.
  std::size_t Total;
};
// GoogleTest finds this by argument-dependent lookup, so it must stay in the same namespace as
// TCaso. It makes a failing case report its package name instead of a dump of the struct's bytes.
void PrintTo(const TCaso& c, std::ostream* os) { *os << VersaoEsquemaToStr(c.Esquema); }

// Adds nothing to the base class; it exists so that TEST_P has a fixture that supplies GetParam.
class RuleCatalogue : public ::testing::TestWithParam<TCaso> {};

// Loads the rules for one package and compares them, position by position, with the list for its
// manual. Sizes are checked before any element is read, and the elements are then compared field
// by field.
TEST_P(RuleCatalogue, EachPackageLoadsItsListInOrder) {
  const TCaso caso = GetParam();
  TkroControllerRulesNFe controller;
  // The package has to be set before loading, since it decides which rules are expected in the
  // list.
  controller.SetVersaoEsquema(caso.Esquema);
  controller.LoadRulesWebSefaz();
  const auto& regras = controller.ListRules();
  // The count comes first and is fatal: with a different number of rules, the comparison by
  // position below would report a mismatch for nearly every later entry and bury the real
  // difference.
  ASSERT_EQ(regras.size(), caso.Total);
  // None of the three lists is empty, so a package without rules has nothing to be compared with,
  // and going on would fail the size check below.
  if (caso.Total == 0) return;

  // Packages are grouped by manual: pl_006m and pl_006s both have 102 rules and read the same
  // list, differing only in the class expected at position 94.
  const M manual = GetVersaoManualDoEsquema(caso.Esquema);
  // The list, the manual's name and the package must go together: the name selects the rows of the
  // value table, and the package settles the conditional classes. A manual other than vm40 or vm50
  // is compared with the vm50a list.
  const std::vector<TEsperado> esperados = manual == M::vm40 ? Esperados(kListaVM40, "vm40", caso.Esquema)
                                           : manual == M::vm50
                                               ? Esperados(kListaVM50, "vm50", caso.Esquema)
                                               : Esperados(kListaVM50a, "vm50a", caso.Esquema);
  // The loop indexes both vectors with the same i, so unequal sizes must stop the test here. This
  // also catches an item that Esperados left out for lack of a table row.
  ASSERT_EQ(esperados.size(), regras.size());
  for (std::size_t i = 0; i < regras.size(); ++i) {
    // Adds the position and id to each failure in this iteration. The position counts from 1, as
    // in the lists, so it can be searched for there directly.
    SCOPED_TRACE("position " + std::to_string(i + 1) + " " + esperados[i].Id);
    const TkroNFeRule& r = *regras[i];
    // These checks do not stop the test, so a single run reports every differing property of every
    // rule.
    EXPECT_EQ(r.Name(), esperados[i].Id);
    EXPECT_EQ(r.ClassName(), esperados[i].Classe);
    EXPECT_EQ(r.FieldName(), esperados[i].Campo);
    EXPECT_EQ(r.CodMensagem(), esperados[i].CStat);
    // The comparison is exact, so accents, letter case, punctuation and leading or trailing blanks
    // in the table all count. The texts must match what is registered, even where the wording
    // looks odd.
    EXPECT_EQ(r.Mensagem(), esperados[i].Mensagem);
    // Usually the list's own manual, but under vm50a positions 67 and 178 are expected to carry
    // vm50, as set in Esperados.
    EXPECT_EQ(r.VersaoManual(), esperados[i].Versao);
  }
}

// Covers both ends and the changeovers: pl_005a and pl_009 load nothing, pl_006e uses the 91-rule
// list, and the 102-rule and 183-rule lists each get two packages. Those pairs matter because each
// contains the package named in a "when" note and one that takes the "else" class, so both
// branches are exercised.
INSTANTIATE_TEST_SUITE_P(Packages, RuleCatalogue,
                         ::testing::Values(TCaso{V::pl_005a, 0}, TCaso{V::pl_006e, 91},
                                           TCaso{V::pl_006m, 102}, TCaso{V::pl_006s, 102},
                                           TCaso{V::pl_008a, 183}, TCaso{V::pl_008g, 183},
                                           TCaso{V::pl_009, 0}));

// A plain TEST, so it does not use the fixture above and has no parameter. The parameterised cases
// run under the suite name Packages/RuleCatalogue, so a filter of RuleCatalogue.* selects this
// test alone.
TEST(RuleCatalogue, TheFixUpListIsTheFourCompletionRules) {
  TkroControllerRulesNFe controller;
  // No schema package is set beforehand: this list is expected to be the same without one.
  controller.LoadRulesVelmora();
  std::vector<std::string> nomes;
  for (const auto& r : controller.ListRules()) {
    // Names are gathered here and compared after the loop, because the checks inside it would all
    // pass if the list were empty.
    nomes.push_back(r->Name());
    // For these rules the class is the common prefix plus the unchanged name, with no exceptions
    // to look up.
    EXPECT_EQ(r->ClassName(), "TkroNFe" + r->Name());
    // The three strings joined together are empty only if each of them is, so one check covers
    // field, cStat and message.
    EXPECT_EQ(r->FieldName() + r->CodMensagem() + r->Mensagem(), "");
    EXPECT_EQ(r->VersaoManual(), M::vm50);
  }
  // Comparing whole vectors fixes the number of rules, their names and their order in one step.
  EXPECT_EQ(nomes, (std::vector<std::string>{"Velmora1", "Velmora2", "Velmora3", "Velmora4"}));
}

}  // namespace
}  // namespace kro
