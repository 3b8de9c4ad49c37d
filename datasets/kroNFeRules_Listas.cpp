// The rule lists: one table per catalogue, in execution order. Each row names
// the rule class (after "TkroNFe") and gives the values of the failure
// message; a row with an alternative class loads it for one schema package.
#include "datasets/kroNFeRules_Listas.h"

namespace kro {

namespace {

using M = TVersaoManual;
using E = TVersaoEsquema;

// Columns, in order: rule name, class suffix, field named in the failure, message code, message
// text, manual, then an optional alternative class with its schema package. No row here fills the
// last two, so they take the defaults of TRegistroRegra. The class suffix is written out because
// it can't be derived from the name: "GB09.1" loads GB09, "GB10.2" loads GB10_2 and "GC02a.1"
// loads GC02_a1. A change to a name therefore leaves the loaded class as it was, and a changed
// suffix must match an existing class. Every row carries M::vm40, and the trailing number is its
// 1-based position, to be renumbered by hand after an insertion.
constexpr TRegistroRegra kVM40[] = {
    {"GA03", "GA03", "ID_A03", "502", "Rejeição: Erro na Chave de Acesso - Campo ID não corresponde à concatenação dos campos correspondentes", M::vm40},  // 1
    {"GB07", "GB07", "serie_B07", "266", "Rejeição: Série utilizada fora da faixa permitida no WebService (0-899)", M::vm40},  // 2
    {"GB09.1", "GB09", "dEmi_B09", "228", "Rejeição: Data de Emissão muito atrasada", M::vm40},  // 3
    {"GB10.2", "GB10_2", "dSaiEnt_B10", "506", "Rejeição: Data de Saída menor que a Data de Emissão", M::vm40},  // 4
    {"GB10a", "GB10a", "hSaiEnt_B10a", "NT 2011.004 (Item 2.1)", "Rejeição: Hora Saída (hSaiEnt_B10a) não pode ser informada sem sua respectiva Data de Saída (dSaiEnt_B10)", M::vm40},  // 5
    {"GB12", "GB12", "cMunFG_B12", "270", "Rejeição: Código Município do fato gerador: dígito inválido", M::vm40},  // 6
    {"GB12.1", "GB12_1", "cMunFG_B12", "271", "Rejeição: Código do Município do Fato Gerador difere da UF do Emitente", M::vm40},  // 7
    {"GB13", "GB13", "refNFe_B13", "547", "Rejeição: Dígito Verificador da Chave de Acesso da NF-e Referenciada inválido.", M::vm40},  // 8
    {"GB17", "GB17", "CNPJ_B17", "548", "Rejeição: CNPJ da NF Referenciada inválido", M::vm40},  // 9
    {"GB20d", "GB20d", "CNPJ_B20d", "549", "Rejeição: CNPJ da NF Referenciada de produtor inválido", M::vm40},  // 10
    {"GB20e", "GB20e", "CPF_B20e", "550", "Rejeição: CPF da NF Referenciada de produtor inválido", M::vm40},  // 11
    {"GB20i", "GB20i", "refCTe_B20i", "552", "Rejeição: Dígito Verificador da Chave de Acesso do CT-e Referenciado inválido.", M::vm40},  // 12
    {"GB22", "GB22", "tpEmis_B22", "556", "Rejeição: Justificativa de entrada em Contingencia não deve ser informado para tipo de emissão Normal", M::vm40},  // 13
    {"GB22.1", "GB22_1", "tpEmis_B22", "557", "Rejeição: A Justificativa de entrada em Contingência deve ser informada", M::vm40},  // 14
    {"GB23", "GB23", "cDV_B23", "253", "Rejeição: Dígito Verificador da chave de acesso composta inválida", M::vm40},  // 15
    {"GB25", "GB25", "finNFe_B25", "254", "Rejeição: NF-e complementar não possui NF referenciada", M::vm40},  // 16
    {"GB25.1", "GB25_1", "finNFe_B25", "255", "Rejeição: NF-e complementar possui mais de uma NF referenciada", M::vm40},  // 17
    {"GB25.2", "GB25_2", "finNFe_B25", "269", "Rejeição: CNPJ Emitente da NF Complementar difere do CNPJ da NF Referenciada", M::vm40},  // 18
    {"GB26", "GB26", "procEmi_B26", "451", "Rejeição: Processo de Emissão informado inválido", M::vm40},  // 19
    {"GB28", "GB28", "dhCont_B28", "558", "Rejeição: Data de entrada em contingência posterior a data de emissão", M::vm40},  // 20
    {"GC02", "GC02", "CNPJ_C02", "207", "Rejeição: CNPJ do emitente inválido", M::vm40},  // 21
    {"GC02a", "GC02_a", "CPF_C02a", "407", "Rejeição: O CPF só pode ser informado no campo emitente para a NF-e avulsa", M::vm40},  // 22
    {"GC02a.1", "GC02_a1", "CPF_C02a", "401", "Rejeição: CPF do remetente inválido", M::vm40},  // 23
    {"GC10", "GC10", "cMun_C10", "272", "Rejeição: Código Município deo emitente: Dígito inválido", M::vm40},  // 24
    {"GC10.1", "GC10_1", "cMun_C10", "273", "Rejeição: Código Município do Emitente difere da UF do emitente", M::vm40},  // 25
    {"GC17", "GC17", "IE_C17", "229", "Rejeição: IE do Emitente não informada", M::vm40},  // 26
    {"GD01", "GD01", "", "403", "Rejeição: O grupo de informações da NF-e avulsa é de uso exclusivo do Fisco", M::vm40},  // 27
    {"GE02", "GE02", "CNPJ_E02", "507", "Rejeição: O CNPJ do Destinatário/remetente não deve ser informado em operação com o exterior", M::vm40},  // 28
    {"GE02.1", "GE02_1", "CNPJ_E02", "508", "Rejeição: O CNPJ com conteúdo nulo só é válido em operação com exterior", M::vm40},  // 29
    {"GE02.2", "GE02_2", "CNPJ_E02", "208", "Rejeição: CNPJ do destinatário inválido", M::vm40},  // 30
    {"GE03", "GE03", "CPF_E03", "237", "Rejeição: CPF do destinatário inválido", M::vm40},  // 31
    {"GE10", "GE10", "cMun_E10", "274", "Rejeição: Código do Município do Destinatário: dígito inválido", M::vm40},  // 32
    {"GE10.1", "GE10_1", "cMun_E10", "275", "Rejeição: Código do Município do Destinatário difere da UF do destinatário", M::vm40},  // 33
    {"GE10.2", "GE10_2", "cMun_E10", "509", "Rejeição: Informado Código do Município Diferente de 9999999 para operação com exterior", M::vm40},  // 34
    {"GE14", "GE14", "cPais_E14", "510", "Rejeição: Operação com Exterior e Código País destinatário é 1058 (Brasil) ou não informado", M::vm40},  // 35
    {"GE14.1", "GE14_1", "cPais_E14", "511", "Rejeição: Não é de Operação com Exterior e Código País destinatário difere de 1058(Brasil)", M::vm40},  // 36
    {"GE17", "GE17", "IE_E17", "210", "Rejeição: IE do Destinatário inválida", M::vm40},  // 37
    {"GF02", "GF02", "CNPJ_F02", "512", "Rejeição: CNPJ do local de Retirada inválido", M::vm40},  // 38
    {"GF02a", "GF02_a", "CPF_F02a", "540", "Rejeição: CPF do local de Retirada inválido", M::vm40},  // 39
    {"GF07", "GF07", "cMun_F07", "513", "Rejeição: Código Município do Local de Retirada deve ser 9999999 para UF = EX", M::vm40},  // 40
    {"GF07.1", "GF07_1", "cMun_F07", "276", "Rejeição: Código Município do Local de Retirada: dígito inválido", M::vm40},  // 41
    {"GF07.2", "GF07_2", "cMun_F07", "277", "Rejeição: Código do Município do Local de Retirada difere da UF do Local de Retirada", M::vm40},  // 42
    {"GG02", "GG02", "CNPJ_G02", "514", "Rejeição: CNPJ do local de Entrega inválido", M::vm40},  // 43
    {"GG02a", "GG02_a", "CPF_G02a", "541", "Rejeição: CPF do local de Entrega inválido", M::vm40},  // 44
    {"GG07", "GG07", "cMun_G07", "515", "Rejeição: Código Município do Local de Entrega deve ser 9999999 para UF = EX", M::vm40},  // 45
    {"GG07.1", "GG07_1", "cMun_G07", "279", "Rejeição: Código Município do Local de Entrega: dígito inválido", M::vm40},  // 46
    {"GG07.2", "GG07_2", "cMun_G07", "279", "Rejeição: Código do Município do Local de Entrega difere da UF do Local de Entrega", M::vm40},  // 47
    {"GI03", "GI03", "cEAN_I03", "611", "Rejeição: cEAN inválido", M::vm40},  // 48
    {"GI12", "GI12", "cEANTrib_I12", "612", "Rejeição: cEANTrib inválido", M::vm40},  // 49
    {"GI08", "GI08", "CFOP_I08", "518", "Rejeição: CFOP de entrada para NF-e de saída", M::vm40},  // 50
    {"GI08.1", "GI08_1", "CFOP_I08", "519", "Rejeição: CFOP de saída para NF-e de entrada", M::vm40},  // 51
    {"GI08.2", "GI08_2", "CFOP_I08", "520", "Rejeição: CFOP de operação com exterior e UF destinatário difere de EX", M::vm40},  // 52
    {"GI08.3", "GI08_3", "CFOP_I08", "521", "Rejeição: CFOP de Operação Estadual e UF do emitente difere da UF do destinatário para destinatário contribuinte do ICMS", M::vm40},  // 53
    {"GI08.4", "GI08_4", "CFOP_I08", "522", "Rejeição: CFOP de Operação Estadual e UF emitente difere UF destinatário", M::vm40},  // 54
    {"GI08.5", "GI08_5", "CFOP_I08", "523", "Rejeição: CFOP não é de Operação Estadual e UF emitente igual UF destinatário", M::vm40},  // 55
    {"GI08.7", "GI08_7", "CFOP_I08", "525", "Rejeição: CFOP de importação e não informado dados da DI", M::vm40},  // 56
    {"GI08.8", "GI08_8", "CFOP_I08", "526", "Rejeição: CFOP de Exportação e não informado Local de Embarque", M::vm40},  // 57
    {"GN12", "GN12", "CST_N12", "527", "Rejeição: Operação de Exportação com informação de ICMS incompatível", M::vm40},  // 58
    {"GN17", "GN17", "vICMS_N17", "528", "Rejeição: Valor do ICMS difere do produto BC e Alíquota", M::vm40},  // 59
    {"GU01", "GU01", "", "530", "Rejeição: Operação com tributação de ISSQN sem informar a Inscrição Municipal", M::vm40},  // 60
    {"GU05", "GU05", "cMunFG_U05", "287", "Rejeição: Código do município de ocorrência do fato gerador do ISSQN", M::vm40},  // 61
    {"GX04", "GX04", "CNPJ_X04", "542", "Rejeição: CNPJ do transportador inválido", M::vm40},  // 62
    {"GX05", "GX05", "CPF_X05", "543", "Rejeição: CPF do transportador inválido", M::vm40},  // 63
    {"GX07", "GX07", "UF_X10", "559", "Rejeição: UF do Transportador não informada", M::vm40},  // 64
    {"GX17", "GX17", "cMunFG_X17", "288", "Rejeição: Código do município do FG - Transporte: dígito inválido", M::vm40},  // 65
    {"GI01", "GI01", "", "", "Número de ocorrências da Declaração de Importação maior que 100", M::vm40},  // 66
    {"GI18", "GI18", "", "", "Número de ocorrências das Adições maior que 100", M::vm40},  // 67
    {"GY01", "GY01", "", "", "Número de ocorrências do Grupo da Duplicata maior que 120", M::vm40},  // 68
    {"GN28", "GN28", "motDesICMS_N28", "625", "Rejeição: Inscrição SUFRAMA deve ser informada na venda com isenção para ZFM", M::vm40},  // 69
    {"GN28.1", "GN28_1", "motDesICMS_N28", "626", "Rejeição: O CFOP de operação isenta para ZFM deve ser 6109 ou 6110", M::vm40},  // 70
    {"GN28.2", "GN28_2", "motDesICMS_N28", "627", "Rejeição: O valor do ICMS desonerado deve ser informado", M::vm40},  // 71
    {"GW03", "GW03", "", "531", "Rejeição: Total da BC ICMS difere do somatório dos itens", M::vm40},  // 72
    {"GW04", "GW04", "", "532", "Rejeição: Total do ICMS difere do somatório dos itens", M::vm40},  // 73
    {"GW05", "GW05", "", "533", "Rejeição: Total da BC ICMS-ST difere do somatório dos itens", M::vm40},  // 74
    {"GW06", "GW06", "", "534", "Rejeição: Total do ICMS-ST difere do somatório dos itens", M::vm40},  // 75
    {"GW07", "GW07", "", "564", "Rejeição: Total do Produto/Serviço difere do somatório dos itens", M::vm40},  // 76
    {"GW08", "GW08", "", "535", "Rejeição: Total do Frete difere do somatório dos itens", M::vm40},  // 77
    {"GW09", "GW09", "", "536", "Rejeição: Total do Seguro difere do somatório dos itens", M::vm40},  // 78
    {"GW10", "GW10", "", "537", "Rejeição: Total do Desconto difere do somatório dos itens", M::vm40},  // 79
    {"GW12", "GW12", "", "538", "Rejeição: Total do IPI difere do somatório dos itens", M::vm40},  // 80
    {"GW11", "GW11", "vII_P04", "601", "Rejeição: Total do vII difere do somatório dos itens", M::vm40},  // 81
    {"GW13", "GW13", "vPIS_Q09", "602", "Rejeição: Total do PIS difere do somatório dos itens sujeitos ao ICMS", M::vm40},  // 82
    {"GW14", "GW14", "vCOFINS_S11", "603", "Rejeição: Total do COFINS difere do somatório dos itens sujeitos ao ICMS", M::vm40},  // 83
    {"GW15", "GW15", "vOutro_I17a", "604", "Rejeição: Total do vOutro difere do somatório dos itens", M::vm40},  // 84
    {"GW18", "GW18", "vProd_I11", "605", "Rejeição: Total do vServ difere do somatório do vProd dos itens sujeito ao ISSQN", M::vm40},  // 85
    {"GW19", "GW19", "vBC_U02", "606", "Rejeição: Total do vBC do ISS difere do somatório dos itens", M::vm40},  // 86
    {"GW20", "GW20", "vISSQN_U04", "607", "Rejeição: Total do ISS difere do somatório dos itens", M::vm40},  // 87
    {"GW21", "GW21", "vPIS_Q09", "608", "Rejeição: Total do PIS difere do somatório dos itens sujeitos ao ISSQN", M::vm40},  // 88
    {"GW22", "GW22", "vCOFINS_S11", "609", "Rejeição: Total do COFINS difere do somatório dos itens sujeitos ao ISSQN", M::vm40},  // 89
    {"GI05.2", "GI05_2", "NCM_I05", "777", "Rejeição: Obrigatória a informação do NCM completo", M::vm40},  // 90
    {"GI05.3", "GI05_3", "NCM_I05", "471", "Rejeição: Informado NCM=00 indevidamente", M::vm40},  // 91
};

// Holds all 91 rule names of kVM40 plus eleven more (J02c, GL101, GN16 and the eight rows 95 to
// 102), 102 rows in all. A shared name doesn't mean a shared class or position: the totals GW03 to
// GW22 load the _NT003_2012 classes here, and GB09.1 moves from row 3 to row 88 and from GB09 to
// GB09_1_NT003_2012. Row 94 is the one with an alternative: GN16 normally names GN16_NT005_2012,
// and GN16_NT006_2013 for E::pl_006s. The field column is display text rather than a strict
// identifier, as "CST_N12 ou CSOSN_N12a" in row 57 shows.
constexpr TRegistroRegra kVM50[] = {
    {"GA03", "GA03", "ID_A03", "502", "Rejeição: Erro na Chave de Acesso - Campo ID não corresponde à concatenação dos campos correspondentes", M::vm50},  // 1
    {"GB07", "GB07", "serie_B07", "266", "Rejeição: Série utilizada fora da faixa permitida no WebService (0-899)", M::vm50},  // 2
    {"GB10.2", "GB10_2", "dSaiEnt_B10", "506", "Rejeição: Data de Saída menor que a Data de Emissão", M::vm50},  // 3
    {"GB10a", "GB10a", "hSaiEnt_B10a", "NT 2011.004 (Item 2.1)", "Rejeição: Hora Saída (hSaiEnt_B10a) não pode ser informada sem sua respectiva Data de Saída (dSaiEnt_B10)", M::vm50},  // 4
    {"GB12", "GB12", "cMunFG_B12", "270", "Rejeição: Código Município do fato gerador: dígito inválido", M::vm50},  // 5
    {"GB12.1", "GB12_1", "cMunFG_B12", "271", "Rejeição: Código do Município do Fato Gerador difere da UF do Emitente", M::vm50},  // 6
    {"GB13", "GB13", "refNFe_B13", "547", "Rejeição: Dígito Verificador da Chave de Acesso da NF-e Referenciada inválido.", M::vm50},  // 7
    {"GB17", "GB17", "CNPJ_B17", "548", "Rejeição: CNPJ da NF Referenciada inválido", M::vm50},  // 8
    {"GB20d", "GB20d", "CNPJ_B20d", "549", "Rejeição: CNPJ da NF Referenciada de produtor inválido", M::vm50},  // 9
    {"GB20e", "GB20e", "CPF_B20e", "550", "Rejeição: CPF da NF Referenciada de produtor inválido", M::vm50},  // 10
    {"GB20i", "GB20i", "refCTe_B20i", "552", "Rejeição: Dígito Verificador da Chave de Acesso do CT-e Referenciado inválido.", M::vm50},  // 11
    {"GB22", "GB22", "tpEmis_B22", "556", "Rejeição: Justificativa de entrada em Contingencia não deve ser informado para tipo de emissão Normal", M::vm50},  // 12
    {"GB22.1", "GB22_1", "tpEmis_B22", "557", "Rejeição: A Justificativa de entrada em Contingência deve ser informada", M::vm50},  // 13
    {"GB23", "GB23", "cDV_B23", "253", "Rejeição: Dígito Verificador da chave de acesso composta inválida", M::vm50},  // 14
    {"GB25", "GB25", "finNFe_B25", "254", "Rejeição: NF-e complementar não possui NF referenciada", M::vm50},  // 15
    {"GB25.1", "GB25_1", "finNFe_B25", "255", "Rejeição: NF-e complementar possui mais de uma NF referenciada", M::vm50},  // 16
    {"GB25.2", "GB25_2", "finNFe_B25", "269", "Rejeição: CNPJ Emitente da NF Complementar difere do CNPJ da NF Referenciada", M::vm50},  // 17
    {"GB26", "GB26", "procEmi_B26", "451", "Rejeição: Processo de Emissão informado inválido", M::vm50},  // 18
    {"GB28", "GB28", "dhCont_B28", "558", "Rejeição: Data de entrada em contingência posterior a data de emissão", M::vm50},  // 19
    {"GC02", "GC02", "CNPJ_C02", "207", "Rejeição: CNPJ do emitente inválido", M::vm50},  // 20
    {"GC02a", "GC02_a", "CPF_C02a", "407", "Rejeição: O CPF só pode ser informado no campo emitente para a NF-e avulsa", M::vm50},  // 21
    {"GC02a.1", "GC02_a1", "CPF_C02a", "401", "Rejeição: CPF do remetente inválido", M::vm50},  // 22
    {"GC10", "GC10", "cMun_C10", "272", "Rejeição: Código Município deo emitente: Dígito inválido", M::vm50},  // 23
    {"GC10.1", "GC10_1", "cMun_C10", "273", "Rejeição: Código Município do Emitente difere da UF do emitente", M::vm50},  // 24
    {"GC17", "GC17", "IE_C17", "229", "Rejeição: IE do Emitente não informada", M::vm50},  // 25
    {"GD01", "GD01", "", "403", "Rejeição: O grupo de informações da NF-e avulsa é de uso exclusivo do Fisco", M::vm50},  // 26
    {"GE02", "GE02", "CNPJ_E02", "507", "Rejeição: O CNPJ do Destinatário/remetente não deve ser informado em operação com o exterior", M::vm50},  // 27
    {"GE02.1", "GE02_1", "CNPJ_E02", "508", "Rejeição: O CNPJ com conteúdo nulo só é válido em operação com exterior", M::vm50},  // 28
    {"GE02.2", "GE02_2", "CNPJ_E02", "208", "Rejeição: CNPJ do destinatário inválido", M::vm50},  // 29
    {"GE03", "GE03", "CPF_E03", "237", "Rejeição: CPF do destinatário inválido", M::vm50},  // 30
    {"GE10", "GE10", "cMun_E10", "274", "Rejeição: Código do Município do Destinatário: dígito inválido", M::vm50},  // 31
    {"GE10.1", "GE10_1", "cMun_E10", "275", "Rejeição: Código do Município do Destinatário difere da UF do destinatário", M::vm50},  // 32
    {"GE10.2", "GE10_2", "cMun_E10", "509", "Rejeição: Informado Código do Município Diferente de 9999999 para operação com exterior", M::vm50},  // 33
    {"GE14", "GE14", "cPais_E14", "510", "Rejeição: Operação com Exterior e Código País destinatário é 1058 (Brasil) ou não informado", M::vm50},  // 34
    {"GE14.1", "GE14_1", "cPais_E14", "511", "Rejeição: Não é de Operação com Exterior e Código País destinatário difere de 1058(Brasil)", M::vm50},  // 35
    {"GE17", "GE17", "IE_E17", "210", "Rejeição: IE do Destinatário inválida", M::vm50},  // 36
    {"GF02", "GF02", "CNPJ_F02", "512", "Rejeição: CNPJ do local de Retirada inválido", M::vm50},  // 37
    {"GF02a", "GF02_a", "CPF_F02a", "540", "Rejeição: CPF do local de Retirada inválido", M::vm50},  // 38
    {"GF07", "GF07", "cMun_F07", "513", "Rejeição: Código Município do Local de Retirada deve ser 9999999 para UF = EX", M::vm50},  // 39
    {"GF07.1", "GF07_1", "cMun_F07", "276", "Rejeição: Código Município do Local de Retirada: dígito inválido", M::vm50},  // 40
    {"GF07.2", "GF07_2", "cMun_F07", "277", "Rejeição: Código do Município do Local de Retirada difere da UF do Local de Retirada", M::vm50},  // 41
    {"GG02", "GG02", "CNPJ_G02", "514", "Rejeição: CNPJ do local de Entrega inválido", M::vm50},  // 42
    {"GG02a", "GG02_a", "CPF_G02a", "541", "Rejeição: CPF do local de Entrega inválido", M::vm50},  // 43
    {"GG07", "GG07", "cMun_G07", "515", "Rejeição: Código Município do Local de Entrega deve ser 9999999 para UF = EX", M::vm50},  // 44
    {"GG07.1", "GG07_1", "cMun_G07", "279", "Rejeição: Código Município do Local de Entrega: dígito inválido", M::vm50},  // 45
    {"GG07.2", "GG07_2", "cMun_G07", "279", "Rejeição: Código do Município do Local de Entrega difere da UF do Local de Entrega", M::vm50},  // 46
    {"GI03", "GI03", "cEAN_I03", "611", "Rejeição: cEAN inválido", M::vm50},  // 47
    {"GI12", "GI12", "cEANTrib_I12", "612", "Rejeição: cEANTrib inválido", M::vm50},  // 48
    {"GI08", "GI08", "CFOP_I08", "518", "Rejeição: CFOP de entrada para NF-e de saída", M::vm50},  // 49
    {"GI08.1", "GI08_1", "CFOP_I08", "519", "Rejeição: CFOP de saída para NF-e de entrada", M::vm50},  // 50
    {"GI08.2", "GI08_2", "CFOP_I08", "520", "Rejeição: CFOP de operação com exterior e UF destinatário difere de EX", M::vm50},  // 51
    {"GI08.3", "GI08_3", "CFOP_I08", "521", "Rejeição: CFOP de Operação Estadual e UF do emitente difere da UF do destinatário para destinatário contribuinte do ICMS", M::vm50},  // 52
    {"GI08.4", "GI08_4", "CFOP_I08", "522", "Rejeição: CFOP de Operação Estadual e UF emitente difere UF destinatário", M::vm50},  // 53
    {"GI08.5", "GI08_5", "CFOP_I08", "523", "Rejeição: CFOP não é de Operação Estadual e UF emitente igual UF destinatário", M::vm50},  // 54
    {"GI08.7", "GI08_7", "CFOP_I08", "525", "Rejeição: CFOP de importação e não informado dados da DI", M::vm50},  // 55
    {"GI08.8", "GI08_8", "CFOP_I08", "526", "Rejeição: CFOP de Exportação e não informado Local de Embarque", M::vm50},  // 56
    {"GN12", "GN12", "CST_N12 ou CSOSN_N12a", "527", "Rejeição: Operação de Exportação com informação de ICMS incompatível", M::vm50},  // 57
    {"GN17", "GN17", "vICMS_N17", "528", "Rejeição: Valor do ICMS difere do produto BC e Alíquota", M::vm50},  // 58
    {"GU01", "GU01", "", "530", "Rejeição: Operação com tributação de ISSQN sem informar a Inscrição Municipal", M::vm50},  // 59
    {"GU05", "GU05", "cMunFG_U05", "287", "Rejeição: Código do município de ocorrência do fato gerador do ISSQN", M::vm50},  // 60
    {"GX04", "GX04", "CNPJ_X04", "542", "Rejeição: CNPJ do transportador inválido", M::vm50},  // 61
    {"GX05", "GX05", "CPF_X05", "543", "Rejeição: CPF do transportador inválido", M::vm50},  // 62
    {"GX07", "GX07", "UF_X10", "559", "Rejeição: UF do Transportador não informada", M::vm50},  // 63
    {"GX17", "GX17", "cMunFG_X17", "288", "Rejeição: Código do município do FG - Transporte: dígito inválido", M::vm50},  // 64
    {"GI01", "GI01", "", "", "Número de ocorrências da Declaração de Importação maior que 100", M::vm50},  // 65
    {"GI18", "GI18", "", "", "Número de ocorrências das Adições maior que 100", M::vm50},  // 66
    {"GY01", "GY01", "", "", "Número de ocorrências do Grupo da Duplicata maior que 120", M::vm50},  // 67
    {"GN28.2", "GN28_2", "motDesICMS_N28", "627", "Rejeição: O valor do ICMS desonerado deve ser informado", M::vm50},  // 68
    {"GW03", "GW03_NT003_2012", "", "531", "Rejeição: Total da BC ICMS difere do somatório dos itens", M::vm50},  // 69
    {"GW04", "GW04_NT003_2012", "", "532", "Rejeição: Total do ICMS difere do somatório dos itens", M::vm50},  // 70
    {"GW05", "GW05_NT003_2012", "", "533", "Rejeição: Total da BC ICMS-ST difere do somatório dos itens", M::vm50},  // 71
    {"GW06", "GW06_NT003_2012", "", "534", "Rejeição: Total do ICMS-ST difere do somatório dos itens", M::vm50},  // 72
    {"GW07", "GW07_NT003_2012", "", "564", "Rejeição: Total do Produto/Serviço difere do somatório dos itens", M::vm50},  // 73
    {"GW08", "GW08_NT003_2012", "", "535", "Rejeição: Total do Frete difere do somatório dos itens", M::vm50},  // 74
    {"GW09", "GW09_NT003_2012", "", "536", "Rejeição: Total do Seguro difere do somatório dos itens", M::vm50},  // 75
    {"GW10", "GW10_NT003_2012", "", "537", "Rejeição: Total do Desconto difere do somatório dos itens", M::vm50},  // 76
    {"GW11", "GW11_NT003_2012", "vII_P04", "601", "Rejeição: Total do vII difere do somatório dos itens", M::vm50},  // 77
    {"GW12", "GW12_NT003_2012", "", "538", "Rejeição: Total do IPI difere do somatório dos itens", M::vm50},  // 78
    {"GW13", "GW13_NT003_2012", "vPIS_Q09", "602", "Rejeição: Total do PIS difere do somatório dos itens sujeitos ao ICMS", M::vm50},  // 79
    {"GW14", "GW14_NT003_2012", "vCOFINS_S11", "603", "Rejeição: Total do COFINS difere do somatório dos itens sujeitos ao ICMS", M::vm50},  // 80
    {"GW15", "GW15_NT003_2012", "vOutro_I17a", "604", "Rejeição: Total do vOutro difere do somatório dos itens", M::vm50},  // 81
    {"GW18", "GW18_NT003_2012", "vProd_I11", "605", "Rejeição: Total do vServ difere do somatório do vProd dos itens sujeito ao ISSQN", M::vm50},  // 82
    {"GW19", "GW19_NT003_2012", "vBC_U02", "606", "Rejeição: Total do vBC do ISS difere do somatório dos itens", M::vm50},  // 83
    {"GW20", "GW20_NT003_2012", "vISSQN_U04", "607", "Rejeição: Total do ISS difere do somatório dos itens", M::vm50},  // 84
    {"GW21", "GW21_NT003_2012", "vPIS_Q09", "608", "Rejeição: Total do PIS difere do somatório dos itens sujeitos ao ISSQN", M::vm50},  // 85
    {"GW22", "GW22_NT003_2012", "vCOFINS_S11", "609", "Rejeição: Total do COFINS difere do somatório dos itens sujeitos ao ISSQN", M::vm50},  // 86
    {"J02c", "J02_c_NT003_2012", "", "615", "Rejeição: Chave de Acesso inválida (Ano < 06 ou Ano maior que Ano corrente).", M::vm50},  // 87
    {"GB09.1", "GB09_1_NT003_2012", "dEmi_B09", "228", "Rejeição: Data de Emissão muito atrasada", M::vm50},  // 88
    {"GL101", "GL101_NT003_2012", "", "660", "Rejeição: CFOP de Combustível e não informado grupo de combustível da NF-e.", M::vm50},  // 89
    {"GN28", "GN28_NT003_2012", "motDesICMS_N28", "625", "Rejeição: Inscrição SUFRAMA deve ser informada na venda com isenção para ZFM", M::vm50},  // 90
    {"GN28.1", "GN28_1_NT003_2012", "motDesICMS_N28", "626", "Rejeição: CFOP de operação isenta para ZFM diferente do previsto", M::vm50},  // 91
    {"GI05.2", "GI05_2", "NCM_I05", "777", "Rejeição: Obrigatória a informação do NCM completo", M::vm50},  // 92
    {"GI05.3", "GI05_3", "NCM_I05", "471", "Rejeição: Informado NCM=00 indevidamente", M::vm50},  // 93
    {"GN16", "GN16_NT005_2012", "orig_N11", "663", " Rejeição: Alíquota do ICMS com valor superior a 4 por cento na operação de saída interestadual com produtos importados", M::vm50, "GN16_NT006_2013", E::pl_006s},  // 94
    {"GB13a", "GB13a_NT003_2013", "refNFe_B13", "679", "Rejeição: Modelo da NF-e referenciada diferente de 55", M::vm50},  // 95
    {"GB13b", "GB13b_NT003_2013", "refNFe_B13", "680", "Rejeição: Duplicidade de NF-e referenciada (Chave de Acesso referenciada mais de uma vez)", M::vm50},  // 96
    {"GB20", "GB20_NT003_2013", "refNF_B20", "681", "Rejeição: Duplicidade de NF Modelo 1 referenciada (CNPJ, Modelo, Série e Número)", M::vm50},  // 97
    {"GB20ha", "GB20ha_NT003_2013", "refNFP_B20ha", "682", "Rejeição: Duplicidade de NF de Produtor referenciada (IE, Modelo, Série e Número)", M::vm50},  // 98
    {"GB20ia", "GB20ia_NT003_2013", "refCTe_B20i", "683", "Rejeição: Modelo do CT-e referenciado diferente de 57", M::vm50},  // 99
    {"GB20m", "GB20m_NT003_2013", "refECF_B20m", "684", "Rejeição: Duplicidade de Cupom Fiscal referenciado (Modelo, Número de Ordem e COO)", M::vm50},  // 100
    {"GB25.3", "GB25_3_NT003_2013", "retNFe_B13 ou cUF_B15", "678", "Rejeição: NF referenciada com UF diferente da NF-e complementar", M::vm50},  // 101
    {"GW16b", "GW16b_NT003_2013", "vTotTrib_W16a", "685", "Rejeição: Total do Valor Aproximado dos Tributos difere do somatório dos itens", M::vm50},  // 102
};

// Message values belong to the row, not to the class: GI08_4 reports 522 in kVM50 but 732 here,
// and GB22_1 goes from 557 to 711. Names don't carry over between tables either: GB25.3 is code
// 678 with GB25_3_NT003_2013 there, and code 254 with GB25_3 here. Codes repeat within this table,
// so a code alone can't find a row: 732 stands in rows 64 and 69, 528 in rows 75 and 141. Suffixes
// may drop or change part of the name, as GNA01.20 loads NA01_20_NT003_2015 and GI08.20 loads
// GI08_120_NT005_2013. Row 178 has the only alternative class, GW16_NT005_2013 for E::pl_008a.
constexpr TRegistroRegra kVM50a[] = {
    {"GA03", "GA03", "ID_A03", "502", "Rejeição: Erro na Chave de Acesso - Campo ID não corresponde à concatenação dos campos correspondentes", M::vm50a},  // 1
    {"GB06", "GB06", "mod_B06", "765", "Rejeição: Lote só poderá conter NF-e ou NFC-e", M::vm50a},  // 2
    {"GB06.1", "GB06_1", "mod_B06", "450", "Rejeição: Modelo da NF-e diferente de 55", M::vm50a},  // 3
    {"GB26.1", "GB26_1", "procEmi_B26", "370", "Rejeição: Nota Fiscal Avulsa com tipo de emissão inválido", M::vm50a},  // 4
    {"GB07", "GB07", "serie_B07", "266", "Rejeição: Série utilizada fora da faixa permitida no WebService (0-899)", M::vm50a},  // 5
    {"GB10.3", "GB10_3", "dhSaiEnt_B10", "506", "Rejeição: Data de Saída menor que a Data de Emissão", M::vm50a},  // 6
    {"GB12", "GB12", "cMunFG_B12", "270", "Rejeição: Código Município do fato gerador: dígito inválido", M::vm50a},  // 7
    {"GB12.1", "GB12_1", "cMunFG_B12", "271", "Rejeição: Código do Município do Fato Gerador difere da UF do Emitente", M::vm50a},  // 8
    {"GB13", "GB13", "refNFe_BA02", "547", "Rejeição: Dígito Verificador da Chave de Acesso da NF-e Referenciada inválido.", M::vm50a},  // 9
    {"GB17", "GB17", "CNPJ_BA06", "548", "Rejeição: CNPJ da NF Referenciada inválido", M::vm50a},  // 10
    {"GB20d", "GB20d", "CNPJ_B20d", "549", "Rejeição: CNPJ da NF Referenciada de produtor inválido", M::vm50a},  // 11
    {"GB20e", "GB20e", "CPF_B20e", "550", "Rejeição: CPF da NF Referenciada de produtor inválido", M::vm50a},  // 12
    {"GB20i", "GB20i", "refCTe_B20i", "552", "Rejeição: Dígito Verificador da Chave de Acesso do CT-e Referenciado inválido.", M::vm50a},  // 13
    {"GB21.2", "GB21_2", "tpImp_B21", "710", "Rejeição: NF-e com formato de DANFE inválido", M::vm50a},  // 14
    {"GB22", "GB22", "tpEmis_B22", "556", "Rejeição: Justificativa de entrada em Contingencia não deve ser informado para tipo de emissão Normal", M::vm50a},  // 15
    {"GB22.1", "GB22_1", "tpEmis_B22", "711", "Rejeição: NF-e com contingência off-line ", M::vm50a},  // 16
    {"GB22.3", "GB22_3", "tpEmis_B22", "570", "Rejeição: Tipo de Emissão 3, 6 ou 7 só é válido nas contingências SCAN/SVC", M::vm50a},  // 17
    {"GB23", "GB23", "cDV_B23", "253", "Rejeição: Dígito Verificador da chave de acesso composta inválida", M::vm50a},  // 18
    {"GB25", "GB25", "finNFe_B25", "254", "Rejeição: NF-e complementar não possui NF referenciada", M::vm50a},  // 19
    {"GB25.1", "GB25_1", "finNFe_B25", "255", "Rejeição: NF-e complementar possui mais de uma NF referenciada", M::vm50a},  // 20
    {"GB25.2", "GB25_2", "finNFe_B25", "269", "Rejeição: CNPJ Emitente da NF Complementar difere do CNPJ da NF Referenciada", M::vm50a},  // 21
    {"GB25.3", "GB25_3", "finNFe_B25", "254", "Rejeição: NF-e complementar não possui NF referenciada", M::vm50a},  // 22
    {"GB25.4", "GB25_4", "finNfe_B25", "255", "Rejeição: NF-e complementar possui mais de uma NF referenciada", M::vm50a},  // 23
    {"GB25b", "GB25b", "indPres_B25b", "794", "Rejeição: NF-e com indicativo de NFC-e com entrega a domicílio", M::vm50a},  // 24
    {"GB25.7", "GB25_7", "finNFe_B25", "321", "Rejeição: NF-e de devolução de mercadoria não possui documento fiscal referenciado", M::vm50a},  // 25
    {"GB26", "GB26", "procEmi_B26", "451", "Rejeição: Processo de Emissão informado inválido", M::vm50a},  // 26
    {"GB28", "GB28", "dhCont_B28", "558", "Rejeição: Data de entrada em contingência posterior a data de emissão", M::vm50a},  // 27
    {"GC02", "GC02", "CNPJ_C02", "207", "Rejeição: CNPJ do emitente inválido", M::vm50a},  // 28
    {"GC02a", "GC02_a", "CPF_C02a", "407", "Rejeição: O CPF só pode ser informado no campo emitente para a NF-e avulsa", M::vm50a},  // 29
    {"GC02a.1", "GC02_a1", "CPF_C02a", "401", "Rejeição: CPF do emitente inválido", M::vm50a},  // 30
    {"GC10", "GC10", "cMun_C10", "272", "Rejeição: Código Município deo emitente: Dígito inválido", M::vm50a},  // 31
    {"GC10.1", "GC10_1", "cMun_C10", "273", "Rejeição: Código Município do Emitente difere da UF do emitente", M::vm50a},  // 32
    {"GC17", "GC17", "IE_C17", "229", "Rejeição: IE do Emitente não informada", M::vm50a},  // 33
    {"GC18.14", "GC18_14", "IEST_C18", "347", "Rejeição: Informada IE do substituto tributário em operação com o Exterior", M::vm50a},  // 34
    {"GC18.40", "GC18_40", "IEST_C18", "363", "Rejeição: IE do substituto tributário idêntica à IE do emitente ou do destinatário", M::vm50a},  // 35
    {"GD01", "GD01", "", "403", "Rejeição: O grupo de informações da NF-e avulsa é de uso exclusivo do Fisco", M::vm50a},  // 36
    {"GD01.2", "GD01_2", "ProcEmi", "369", "Rejeição: Não informado o grupo avulsa na emissão pelo Fisco", M::vm50a},  // 37
    {"GE02", "GE02", "CNPJ_E02", "507", "Rejeição: O CNPJ do Destinatário/remetente não deve ser informado em operação com o exterior", M::vm50a},  // 38
    {"GE02.1", "GE02_1", "CNPJ_E02", "508", "Rejeição: O CNPJ com conteúdo nulo só é válido em operação com exterior", M::vm50a},  // 39
    {"GE02.2", "GE02_2", "CNPJ_E02", "208", "Rejeição: CNPJ do destinatário inválido", M::vm50a},  // 40
    {"GE03", "GE03", "CPF_E03", "237", "Rejeição: CPF do destinatário inválido", M::vm50a},  // 41
    {"GE10", "GE10", "cMun_E10", "274", "Rejeição: Código do Município do Destinatário: dígito inválido", M::vm50a},  // 42
    {"GE10.1", "GE10_1", "cMun_E10", "275", "Rejeição: Código do Município do Destinatário difere da UF do destinatário", M::vm50a},  // 43
    {"GE10.2", "GE10_2_NT005_2013", "cMun_E10", "509", "Rejeição: Informado Código do Município Diferente de 9999999 para operação com exterior", M::vm50a},  // 44
    {"GE14", "GE14_NT005_2013", "cPais_E14", "510", "Rejeição: Operação com Exterior e Código País destinatário é 1058 (Brasil) ou não informado", M::vm50a},  // 45
    {"GE14.1", "GE14_1_NT005_2013", "cPais_E14", "511", "Rejeição: Não é de Operação com Exterior e Código País destinatário difere de 1058(Brasil)", M::vm50a},  // 46
    {"GE17", "GE17", "IE_E17", "210", "Rejeição: IE do Destinatário inválida", M::vm50a},  // 47
    {"GF02", "GF02", "CNPJ_F02", "512", "Rejeição: CNPJ do local de Retirada inválido", M::vm50a},  // 48
    {"GF02a", "GF02_a", "CPF_F02a", "540", "Rejeição: CPF do local de Retirada inválido", M::vm50a},  // 49
    {"GF07", "GF07", "cMun_F07", "513", "Rejeição: Código Município do Local de Retirada deve ser 9999999 para UF = EX", M::vm50a},  // 50
    {"GF07.1", "GF07_1", "cMun_F07", "276", "Rejeição: Código Município do Local de Retirada: dígito inválido", M::vm50a},  // 51
    {"GF07.2", "GF07_2", "cMun_F07", "277", "Rejeição: Código do Município do Local de Retirada difere da UF do Local de Retirada", M::vm50a},  // 52
    {"GG02", "GG02", "CNPJ_G02", "514", "Rejeição: CNPJ do local de Entrega inválido", M::vm50a},  // 53
    {"GG02a", "GG02_a", "CPF_G02a", "541", "Rejeição: CPF do local de Entrega inválido", M::vm50a},  // 54
    {"GG07", "GG07", "cMun_G07", "515", "Rejeição: Código Município do Local de Entrega deve ser 9999999 para UF = EX", M::vm50a},  // 55
    {"GG07.1", "GG07_1", "cMun_G07", "279", "Rejeição: Código Município do Local de Entrega: dígito inválido", M::vm50a},  // 56
    {"GG07.2", "GG07_2", "cMun_G07", "279", "Rejeição: Código do Município do Local de Entrega difere da UF do Local de Entrega", M::vm50a},  // 57
    {"GI03", "GI03", "cEAN_I03", "611", "Rejeição: cEAN inválido", M::vm50a},  // 58
    {"GI12", "GI12", "cEANTrib_I12", "612", "Rejeição: cEANTrib inválido", M::vm50a},  // 59
    {"GI08", "GI08", "CFOP_I08", "518", "Rejeição: CFOP de entrada para NF-e de saída", M::vm50a},  // 60
    {"GI08.1", "GI08_1", "CFOP_I08", "519", "Rejeição: CFOP de saída para NF-e de entrada", M::vm50a},  // 61
    {"GI08.2", "GI08_2", "CFOP_I08", "520", "Rejeição: CFOP de operação com exterior e UF destinatário difere de EX", M::vm50a},  // 62
    {"GI08.3", "GI08_3", "CFOP_I08", "521", "Rejeição: CFOP de Operação Estadual e UF do emitente difere da UF do destinatário para destinatário contribuinte do ICMS", M::vm50a},  // 63
    {"GI08.4", "GI08_4", "CFOP_I08", "732", "Rejeição: CFOP de operação interestadual e idDest <> 2", M::vm50a},  // 64
    {"GI08.5", "GI08_5_NT005_2013", "CFOP_I08", "733", "Rejeição: CFOP de operação interna e idDest <> 1", M::vm50a},  // 65
    {"GI08.7", "GI08_7", "CFOP_I08", "525", "Rejeição: CFOP de importação e não informado dados da DI", M::vm50a},  // 66
    {"GI08.8", "GI08_8_NT005_2013", "CFOP_I08", "526", "Rejeição: CFOP de Exportação e não informado Local de Embarque", M::vm50},  // 67
    {"GI08.9", "GI08_9", "CFOP_I08", "731", "Rejeição: CFOP de operação com Exterior e idDest <> 3", M::vm50a},  // 68
    {"GI08.10", "GI08_10", "CFOP_I08", "732", "Rejeição: CFOP de operação interestadual e idDest <> 2", M::vm50a},  // 69
    {"GI08.12", "GI08_12", "CFOP_I08", "327", "Rejeição: CFOP inválido para Nota Fiscal com finalidade de devolução", M::vm50a},  // 70
    {"GI08.13", "GI08_13", "CFOP_I08", "328", "Rejeição: CFOP de devolução de mercadoria para NF-e que não tem finalidade de devolução de mercadoria", M::vm50a},  // 71
    {"GI17.10", "GI17_10", "vDesc_I17", "483", "Rejeição: Valor do desconto maior que valor do produto", M::vm50a},  // 72
    {"GI23.10", "GI23_10", "dDesemb_I23", "376", "Rejeição: Data do Desembaraço Aduaneiro inválida", M::vm50a},  // 73
    {"GN12", "GN12", "CST_N12 ou CSOSN_N12a", "527", "Rejeição: Operação de Exportação com informação de ICMS incompatível", M::vm50a},  // 74
    {"GN17", "GN17_NT005_2013", "vICMS_N17", "528", "Rejeição: Valor do ICMS difere do produto BC e Alíquota", M::vm50a},  // 75
    {"GU01", "GU01", "", "530", "Rejeição: Operação com tributação de ISSQN sem informar a Inscrição Municipal", M::vm50a},  // 76
    {"GU05.10", "GU05_10", "cMunFG_U05", "287", "Rejeição: Código Município do Fato Gerador de ISSQN inexistente", M::vm50a},  // 77
    {"GX04", "GX04", "CNPJ_X04", "542", "Rejeição: CNPJ do transportador inválido", M::vm50a},  // 78
    {"GX05", "GX05", "CPF_X05", "543", "Rejeição: CPF do transportador inválido", M::vm50a},  // 79
    {"GX07", "GX07", "UF_X10", "559", "Rejeição: UF do Transportador não informada", M::vm50a},  // 80
    {"GX17", "GX17", "cMunFG_X17", "288", "Rejeição: Código do município do FG - Transporte: dígito inválido", M::vm50a},  // 81
    {"GI01", "GI01", "", "", "Número de ocorrências da Declaração de Importação maior que 100", M::vm50a},  // 82
    {"GI18", "GI18", "", "", "Número de ocorrências das Adições maior que 100", M::vm50a},  // 83
    {"GY01", "GY01", "", "", "Número de ocorrências do Grupo da Duplicata maior que 120", M::vm50a},  // 84
    {"GW03", "GW03_NT003_2012", "", "531", "Rejeição: Total da BC ICMS difere do somatório dos itens", M::vm50a},  // 85
    {"GW04", "GW04_NT003_2012", "", "532", "Rejeição: Total do ICMS difere do somatório dos itens", M::vm50a},  // 86
    {"GW04.a", "GW04a", "vICMSDeson_W04a", "795", "Rejeição: Total do ICMS desonerado difere do somatório dos itens", M::vm50a},  // 87
    {"GW05", "GW05_NT003_2012", "", "533", "Rejeição: Total da BC ICMS-ST difere do somatório dos itens", M::vm50a},  // 88
    {"GW06", "GW06_NT003_2012", "", "534", "Rejeição: Total do ICMS-ST difere do somatório dos itens", M::vm50a},  // 89
    {"GW07", "GW07_NT003_2012", "", "564", "Rejeição: Total do Produto/Serviço difere do somatório dos itens", M::vm50a},  // 90
    {"GW08", "GW08_NT003_2012", "", "535", "Rejeição: Total do Frete difere do somatório dos itens", M::vm50a},  // 91
    {"GW09", "GW09_NT003_2012", "", "536", "Rejeição: Total do Seguro difere do somatório dos itens", M::vm50a},  // 92
    {"GW10", "GW10_NT003_2012", "", "537", "Rejeição: Total do Desconto difere do somatório dos itens", M::vm50a},  // 93
    {"GW11", "GW11_NT003_2012", "vII_P04", "601", "Rejeição: Total do vII difere do somatório dos itens", M::vm50a},  // 94
    {"GW12", "GW12_NT003_2012", "", "538", "Rejeição: Total do IPI difere do somatório dos itens", M::vm50a},  // 95
    {"GI08.20", "GI08_120_NT005_2013", "", "597", "Rejeição: CFPO de importação e não informado dados de IPI", M::vm50a},  // 96
    {"GI08.30", "GI08_130_NT005_2013", "", "599", "Rejeição: CFOP de Importação e não informado dados de II", M::vm50a},  // 97
    {"GW13", "GW13_NT003_2012", "vPIS_Q09", "602", "Rejeição: Total do PIS difere do somatório dos itens sujeitos ao ICMS", M::vm50a},  // 98
    {"GW14", "GW14_NT003_2012", "vCOFINS_S11", "603", "Rejeição: Total do COFINS difere do somatório dos itens sujeitos ao ICMS", M::vm50a},  // 99
    {"GW15", "GW15_NT003_2012", "vOutro_I17a", "604", "Rejeição: Total do vOutro difere do somatório dos itens", M::vm50a},  // 100
    {"GW18", "GW18_NT003_2012", "vProd_I11", "605", "Rejeição: Total do vServ difere do somatório do vProd dos itens sujeito ao ISSQN", M::vm50a},  // 101
    {"GW19", "GW19_NT003_2012", "vBC_U02", "606", "Rejeição: Total do vBC do ISS difere do somatório dos itens", M::vm50a},  // 102
    {"GW20", "GW20_NT003_2012", "vISSQN_U04", "607", "Rejeição: Total do ISS difere do somatório dos itens", M::vm50a},  // 103
    {"GW21", "GW21_NT003_2012", "vPIS_Q09", "608", "Rejeição: Total do PIS difere do somatório dos itens sujeitos ao ISSQN", M::vm50a},  // 104
    {"GW22", "GW22_NT003_2012", "vCOFINS_S11", "609", "Rejeição: Total do COFINS difere do somatório dos itens sujeitos ao ISSQN", M::vm50a},  // 105
    {"J02c", "J02_c_NT003_2012", "", "615", "Rejeição: Chave de Acesso inválida (Ano < 06 ou Ano maior que Ano corrente).", M::vm50a},  // 106
    {"GB09.1", "GB09_1_NT003_2012", "dhEmi_B09", "228", "Rejeição: Data de Emissão muito atrasada", M::vm50a},  // 107
    {"GB09.2", "GB09_2", "dhEmi_B09", "703", "Rejeição: Data-Hora de Emissão posterior ao horário de recebimento ", M::vm50a},  // 108
    {"GL101", "GL101_NT003_2012", "", "660", "Rejeição: CFOP de Combustível e não informado grupo de combustível da NF-e.", M::vm50a},  // 109
    {"GN28", "GN28_NT003_2012", "motDesICMS_N28", "625", "Rejeição: Inscrição SUFRAMA deve ser informada na venda com isenção para ZFM", M::vm50a},  // 110
    {"GN28.1", "GN28_1_NT003_2012", "motDesICMS_N28", "626", "Rejeição: CFOP de operação isenta para ZFM diferente do previsto", M::vm50a},  // 111
    {"GE01", "GE01", "", "719", "Rejeição: NF-e sem a identificação do destinatário", M::vm50a},  // 112
    {"GE03a", "GE03a", "idEstrangeiro_E03a", "720", "Rejeição: Na operação com Exterior deve ser informada tag idEstrangeiro", M::vm50a},  // 113
    {"GE03a.1", "GE03a_1", "idEstrangeiro_E03a", "721", "Rejeição: Operação interestadual deve informar CNPJ ou CPF", M::vm50a},  // 114
    {"GE03a.2", "GE03a_2", "indPres_B25b", "722", "Rejeição: Operação interna com idEstrangeiro informado deve ser presencial", M::vm50a},  // 115
    {"GE03a.3", "GE03a_3", "idEstrangeiro_E03a", "723", "Rejeição: Operação interna com idEstrangeiro informado deve ser para consumidor final", M::vm50a},  // 116
    {"GE04", "GE04", "xNome_E04", "724", "Rejeição: NF-e sem o nome do destinatário", M::vm50a},  // 117
    {"GE05", "GE05", "enderDest_E05", "726", "Rejeição: NF-e sem a informação de endereço do destinatário", M::vm50a},  // 118
    {"GE12", "GE12", "UF_E12", "727", "Rejeição: Operação com Exterior e UF diferente de EX", M::vm50a},  // 119
    {"GE12.1", "GE12_1", "UF_C12", "771", "Rejeição: Operação Interestadual e UF de destino com EX", M::vm50a},  // 120
    {"GE12.2", "GE12_2", "UF_C12", "772", "Rejeição: Operação Interestadual e UF de destino igual à UF do emitente", M::vm50a},  // 121
    {"GE12.3", "GE12_3", "UF_C12", "773", "Rejeição: Operação Interna e UF de destino difere da UF do emitente", M::vm50a},  // 122
    {"GE16.a", "GE16a", "indIEDest_E16a", "790", "Rejeição: Operação com Exterior para destinatário Contribuinte de ICMS", M::vm50a},  // 123
    {"GE17.1", "GE17_1", "IE_E17", "728", "Rejeição: NF-e sem informação da IE do destinatário", M::vm50a},  // 124
    {"GE17.2", "GE17_2", "IE_E17", "791", "Rejeição: NF-e com indicação de destinatário isentode IE, com a informação da IE do destinatário", M::vm50a},  // 125
    {"GE17.3", "GE17_3", "IE_E17", "792", "Rejeição: Informada a IE do destinatário para operação com destinatário no Exterior", M::vm50a},  // 126
    {"GI23.b", "GI23_b", "vAFRMM_I23b", "330", "Rejeição: Informar o Valor da AFRMM na importação por via marítima", M::vm50a},  // 127
    {"GI23.d", "GI23_d", "CNPJ_I23d", "331", "Rejeição: Informar o CNPJ do adquirente ou do encomendante nesta forma de importação", M::vm50a},  // 128
    {"GI23d.1", "GI23d_1", "CNPJ_I23d", "332", "Rejeição: CNPJ do adquirente ou do encomendante da importação inválido", M::vm50a},  // 129
    {"GI23.e", "GI23_e", "UFTerceiro_I23e", "333", "Rejeição: Informar a UF do adquirente ou do encomendante nesta forma de importação", M::vm50a},  // 130
    {"GI29.a", "GI29_a", "nDraw_I29a", "334", "Rejeição: Número do processo de drawback não informado na importação", M::vm50a},  // 131
    {"GI50", "GI50", "detExport_I50", "336", "Rejeição: Informado o grupo de exportação no item para CFOP que não é de exportação", M::vm50a},  // 132
    {"GI51", "GI51", "nDraw_I51", "338", "Rejeição: Número do processo de drawback não informado na exportação", M::vm50a},  // 133
    {"GI54", "GI54", "chNFe_I54", "342", "Rejeição: Chave de Acesso informada na Exportação Indireta com DV inválido", M::vm50a},  // 134
    {"GI54.1", "GI54_1", "chNFe_I54", "343", "Rejeição: Modelo da NF-e informada na Exportação Indireta diferente de 55", M::vm50a},  // 135
    {"GL102a", "GL102a", "pMixGN_L102a", "461", "Rejeição: Informado percentual de Gás Natural na mistura para produto diferente de GLP", M::vm50a},  // 136
    {"GLB01.3", "GLB01_3", "nRECOPI_LB01", "350", "Rejeição: Número RECOPI inválido", M::vm50a},  // 137
    {"GN16_04", "GN16_04", "pICMS_N16", "663", "Rejeição: Alíquota do ICMS com valor superior a 4 por cento na operação de saída interestadual com produtos importados", M::vm50a},  // 138
    {"GN16a", "GN16a", "vICMSOp_N16a", "351", "Rejeição: Valor do ICMS da Operação no CST=51 difere do produto BC e Alíquota", M::vm50a},  // 139
    {"GN16c", "GN16c", "vICMSDif_N16c", "352", "Rejeição: Valor do ICMS Diferido no CST=51 difere do produto Valor ICMS Operação e percentual diferimento", M::vm50a},  // 140
    {"GN17_2", "GN17_2", "vICMS_N17", "528", "Rejeição: Valor do ICMS difere do produto BC e Alíquota", M::vm50a},  // 141
    {"GN28_2", "GN28_2_NT005_2013", "motDesICMS_N28", "626", "Rejeição: CFOP de operação isenta para ZFM diferente do previsto", M::vm50a},  // 142
    {"GO09_10", "GO09_10", "cEnq_O06", "388", "Rejeição: Código de Situação Tributária do IPI incompatível com o Código de Enquadramento Legal do IPI", M::vm50a},  // 143
    {"GQ01_2", "GQ01_2", "", "745", "Rejeição: NF-e sem grupo do PIS", M::vm50a},  // 144
    {"GS01_2", "GS01_2", "", "748", "Rejeição: NF-e sem grupo do COFINS", M::vm50a},  // 145
    {"GW16a", "GW16a", "vTotTrib_W16a", "685", "Rejeição: Total do Valor Aproximado dos Tributos difere do somatório dos itens", M::vm50a},  // 146
    {"GW22b", "GW22b", "vDeducao_W22b", "364", "Rejeição: Total do valor da dedução do ISS difere do somatório dos itens", M::vm50a},  // 147
    {"GW22c", "GW22c", "vOutro_W22c", "365", "Rejeição: Total de outras retenções difere do somatório dos itens", M::vm50a},  // 148
    {"GW22d", "GW22d", "vDescIncond_W22d", "366", "Rejeição: Total do desconto incondicionado ISS difere do somatório dos itens", M::vm50a},  // 149
    {"GW22e", "GW22e", "vDescCond_W22e", "367", "Rejeição: Total do desconto condicionado ISS difere do somatório dos itens", M::vm50a},  // 150
    {"GW22f", "GW22f", "vISSRet_W22f", "368", "Rejeição: Total de ISS retido difere do somatório dos itens", M::vm50a},  // 151
    {"GX04.1", "GX04_1", "CNPJ_X04", "362", "Rejeição: Venda de combustível sem informação do Transportador", M::vm50a},  // 152
    {"GZA01", "GZA01", "", "355", "Rejeição: Informar o local de saída do Pais no caso da exportação", M::vm50a},  // 153
    {"GZA01.1", "GZA01_1", "", "356", "Rejeição: Informar o local de saída do Pais somente no caso da exportação", M::vm50a},  // 154
    {"GZB02", "GZB02", "xNEmp_ZB02", "359", "Rejeição: NF-e de venda a Órgão Público sem informa a Nota de Empenho", M::vm50a},  // 155
    {"GI05.10", "GI05_10", "NCM_I05", "777", "Rejeição: Obrigatória a informação do NCM completo", M::vm50a},  // 156
    {"GI05.3", "GI05_3", "NCM_I05", "471", "Rejeição: Informado NCM=00 indevidamente", M::vm50a},  // 157
    {"GLA11.10", "GLA11_10", "encerrante_LA11", "379", "Rejeição: Grupo de Encerrante na NF-e (modelo 55) para CFOP diferente de venda de combustível para consumidor final", M::vm50a},  // 158
    {"GLA16.10", "GLA16_10", "vEncFin_LA16", "380", "Rejeição: Valor do Encerrante final não é superior ao Encerrante inicial", M::vm50a},  // 159
    {"GN16", "GN16_NT005_2012", "orig_N11", "663", " Rejeição: Alíquota do ICMS com valor superior a 4 por cento na operação de saída interestadual com produtos importados", M::vm50a},  // 160
    {"N16.20", "N16_20_NT003_2015", "orig_N11", "693", "Rejeição: Alíquota de ICMS superior a definida para a operação interestadual", M::vm50a},  // 161
    {"GW16b", "GW16b_NT003_2013", "vTotTrib_W16a", "685", "Rejeição: Total do Valor Aproximado dos Tributos difere do somatório dos itens", M::vm50a},  // 162
    {"GNA01.20", "NA01_20_NT003_2015", "ICMSUFDest_NA07", "694", "Rejeição: Não informado o grupo de ICMS para a UF de destino", M::vm50a},  // 163
    {"GNA01.30", "NA01_30_NT003_2015", "ICMSUFDest_NA07", "695", "Rejeição: Informado indevidamente o grupo de ICMS para a UF de destino", M::vm50a},  // 164
    {"GNA09.10", "NA09_10_NT003_2015", "pICMSInter_NA09", "697", "Rejeição: Alíquota interestadual do ICMS para produtos importados com origem diferente dos previstos ", M::vm50a},  // 165
    {"GNA09.30", "NA09_30_NT003_2015", "pICMSInter_NA09", "698", "Rejeição: Alíquota interestadual do ICMS imcompátivel com as UF envolvidas na operação", M::vm50a},  // 166
    {"NA13.10", "NA13_10_NT003_2015", "vFCPUFDest_NA13", "793", "Rejeição: Valor do ICMS relativo ao Fundo de Combate à Pobreza na UF de destino difere do calculado", M::vm50a},  // 167
    {"W04c.10", "W04c_10_NT003_2015", "vFCPUFDest_W04c", "798", "Rejeição: Valor total do ICMS relativo Fundo de Combate à Pobreza (FCP) da UF de destino difere do somatório do valor dos itens", M::vm50a},  // 168
    {"W04e.10", "W04e_10_NT003_2015", "vICMSUFDest_W04e", "799", "Rejeição: Valor do ICMS de partilha da UF do destinatário difere do somatório dos itens", M::vm50a},  // 169
    {"W04g.10", "W04g_10_NT003_2015", "vICMSUFRemet_W04g", "800", "Rejeição: Valor total do ICMS Interestadual da UF do remetente difere do somatório dos itens", M::vm50a},  // 170
    {"E16a.30", "E16a_30_NT003_2015", "indIEDest_E16a", "805", "Rejeição: A SEFAZ do destinatário não permite Contribuinte Isento de Inscrição Estadual.", M::vm50a},  // 171
    {"N12.70", "N12_70_NT003_2015", "indIEDest_E16a", "508", "Rejeição: CST incompatível na operação com Não Contribuinte.", M::vm50a},  // 172
    {"N12.80", "N12_80_NT003_2015", "indIEDest_E16a", "529", "Rejeição: CST incompatível na operação com Contribuinte Isento de Inscrição Estadual", M::vm50a},  // 173
    {"N12a.70", "N12a_70_NT003_2015", "CSOSN_N12a", "600", "Rejeição: CSOSN incompatível na operação com Não Contribuinte", M::vm50a},  // 174
    {"N23.10", "N23_10_NT003_2015", "vICMSST_N23", "806", "Rejeição: Operação com ICMS-ST sem informação do CEST", M::vm50a},  // 175
    {"NA09.20", "NA09_20_NT003_2015", "pICMSInter_NA09", "697", "Rejeição: Alíquota interestadual do ICMS com origem diferente do previsto", M::vm50a},  // 176
    {"NA11.10", "NA11_10_NT003_2015", "pICMSInterPart_NA11", "699", "Rejeição: Percentual do ICMS interestadual para a UF de destino difere do previsto para o ano da data de emissão", M::vm50a},  // 177
    {"GW16", "GW16_NT003_2012", "vNF_W16", "610", "Rejeição: Total da NF difere do somatório dos Valores compõe o valor Total da NF", M::vm50, "GW16_NT005_2013", E::pl_008a},  // 178
    {"BA02.40", "BA02_40_NT015_002", "refNFe_BA02", "316", "Rejeição: Nota Fiscal referenciada com a mesma Chave de Acesso da Nota Fiscal atual", M::vm50a},  // 179
    {"U14.10", "U14_10_NT015_002", "cMun_U14", "389", "Rejeição: Código do Município ISSQN inexistente", M::vm50a},  // 180
    {"B09.30", "B09_30_NT015_002", "dhEmi_B09", "315", "Rejeição: Data da emissão da anterior ao início da autorização de Nota Fiscal na UF", M::vm50a},  // 181
    {"G07.20", "G07_20_NT015_002", "cMun_G07", "278", "Rejeição: Código do munícípio do local de entrega inexistente", M::vm50a},  // 182
    {"I08.190", "I08_190_NT015_002", "CFOP_I08", "701", "Rejeição: Não informado nota fiscal referenciada (CFOP de Exportação Indireta)", M::vm50a},  // 183
};

}  // namespace

// Gives a read-only view of the chosen table without copying a row. The arrays are constexpr at
// namespace scope, so they live as long as the program and the caller may keep the span, but must
// not try to free or change what it points to. Rows come back in table order, which is the
// execution order, so sorting or reordering them changes which rule runs first. The choice depends
// on the catalogue alone: a row's alternative class and schema package are passed on unresolved,
// and whoever loads the rule has to choose between the two classes.
std::span<const TRegistroRegra> ListaDeRegras(TCatalogoRegras aCatalogo) {
  // Each table is private to this file through the unnamed namespace, so this switch is the only
  // way to reach one from outside. A new catalogue needs both its own table above and a case here.
  switch (aCatalogo) {
    case TCatalogoRegras::VM40:
      // The array converts to a span that takes its length from the array type, here 91 rows from
      // GA03 to GI05.3. No count is kept by hand, so adding or removing a row changes the size
      // seen by callers without an edit here; the numbers in the trailing comments play no part in
      // it.
      return kVM40;
    case TCatalogoRegras::VM50:
      // Yields 102 rows, GA03 to GW16b. GN16 at position 94 has index 93 in the span, since the
      // row comments count from 1 and the span from 0.
      return kVM50;
    case TCatalogoRegras::VM50a:
      // Yields 183 rows, GA03 to I08.190. This is a complete list and not an addition to kVM50:
      // rules common to both are written out again, so a change to a shared message or class has
      // to be made in each table where it should apply. Rules absent here, such as GB10a, are not
      // picked up from the other tables.
      return kVM50a;
    // Takes every value without a case above, including an out-of-range one cast to the enum.
    // Because this branch exists, compilers that warn about unhandled enumerators usually stay
    // quiet, so a catalogue added to TCatalogoRegras without its own case compiles and ends up
    // here.
    default:
      // An empty span has size 0 and a null data pointer: a range loop over it runs zero times,
      // but reading its first element is undefined behaviour. No error is raised, so a caller that
      // must tell "no rules for this catalogue" from "all rules passed" has to check empty()
      // before running the list.
      return {};
  }
}

}  // namespace kro
