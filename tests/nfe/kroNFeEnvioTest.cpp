// Batch send, synchronous send and receipt query through a scripted strategy:
// checks, request logs, index files and the failure patterns.
#include <gtest/gtest.h>

#include "kroNFeEnvioTest.h"

namespace kro {
namespace {

namespace fs = std::filesystem;
using namespace test;

// Exercises sending and receipt queries with no network, by scripting what the strategy answers. A
// test sets resposta or falha on intf, calls the component, then compares the returned text, the
// recorded requests and the files under Log and XmlDestinatario. The script must be set before the
// call, and it stays in force until changed. SetUp gives each test a new component, so recorded
// calls start empty.
TEST_F(EnvioTest, ASentBatchLeavesItsLogsAndAnIndexFilePerKeyAndReceipt) {
  intf->resposta = "<retEnviNFe xmlns=\"" + kNS + "\" versao=\"4.00\"><cStat>103</cStat><infRec><nRec>" +
                   kRecibo + "</nRec></infRec></retEnviNFe>";
  EXPECT_EQ(nfe->EnviarNF("42", Lote(3), true), intf->resposta);
  ASSERT_EQ(intf->chamadas, std::vector<std::string>{"EnviarNF:42"});
  EXPECT_TRUE(intf->compactado);
  const std::string& pedido = intf->pedidos[0];
  // A search from position 0 that returns 0 is a prefix test: the header must come first, with
  // indSinc 0 for a batch, and the first note must follow it directly.
  EXPECT_EQ(
      pedido.rfind(
          "<enviNFe xmlns=\"" + kNS + "\" versao=\"4.00\"><idLote>42</idLote><indSinc>0</indSinc><NFe", 0),
      0u);
  // Lote ends each note with a line break, so this shows that all of them were taken out of the
  // request.
  EXPECT_EQ(pedido.find_first_of("\r\n"), std::string::npos);

  EXPECT_EQ(Arquivos("Log"), (std::vector<std::string>{"42-env-lot.xml", "42-rec.xml"}));
  // The log holds the request exactly as the strategy got it, plus one final line break.
  EXPECT_EQ(ReadFileBytes(Pasta("Log/42-env-lot.xml")), pedido + "\r\n");
  std::vector<std::string> indices = {Chave(0), Chave(1), Chave(2), kRecibo};
  // Arquivos returns sorted names, so the expected list is sorted too. The receipt begins with 351
  // and the keys with 352, which moves it to the front.
  std::sort(indices.begin(), indices.end());
  EXPECT_EQ(Arquivos("XmlDestinatario"), indices);
  // Keys and receipt alike point to the log of the send, so either one leads back to the notes
  // that were sent.
  for (const auto& nome : indices)
    EXPECT_EQ(ReadFileBytes(Pasta("XmlDestinatario/") + nome), "env-lot=42-env-lot.xml");
}

TEST_F(EnvioTest, LineBreaksGoBetweenNotesButStayInsideWhatTheSignatureCovers) {
  // The break is placed inside infNFe, the part a signature covers. Removing it would change the
  // digest of a genuinely signed note, so it has to survive, while the breaks before, between and
  // after the notes go.
  std::string nota = StringReplace(NotaAssinada(Chave(0)), "<ide>", "<ide>\r\n  ");
  std::string pedido = nfe->ValidarLoteParaEnvio("1", "\r\n" + nota + "\n" + NotaAssinada(Chave(1)) + "\r\n");
  EXPECT_NE(pedido.find("<indSinc>0</indSinc>" + nota + NotaAssinada(Chave(1)) + "</enviNFe>"),
            std::string::npos)
      << pedido;
}

TEST_F(EnvioTest, AReceiptThatIsNotFifteenDigitsNamesNoFile) {
  // The three values have 14, 15 and 16 characters. The middle one has the right length but is a
  // path, so a length check alone would let it through.
  for (const std::string recibo : {"35100001234567", "../../fora12345", "3510000123456789"}) {
    intf->resposta = "<retEnviNFe xmlns=\"" + kNS + "\"><cStat>103</cStat><infRec><nRec>" + recibo +
                     "</nRec></infRec></retEnviNFe>";
    EXPECT_EQ(nfe->EnviarNF("7", Lote(1), false), intf->resposta);
    // The answer still reaches the caller, and the key keeps its index file. Only the file named
    // after the receipt is left out.
    EXPECT_EQ(Arquivos("XmlDestinatario"), std::vector<std::string>{Chave(0)}) << recibo;
  }
  EXPECT_TRUE(Arquivos("").size() < 8u);
  // From XmlDestinatario, the two steps up in the second receipt would land just outside the test
  // directory, which is the place looked at here.
  EXPECT_FALSE(fs::exists(Dir() + "../fora12345"));
}

TEST_F(EnvioTest, WithoutDiskLogsNothingIsWritten) {
  nfe->SetSalvarLogsEmDisco(false);
  intf->resposta = "<retEnviNFe xmlns=\"" + kNS + "\"><cStat>103</cStat><infRec><nRec>" + kRecibo +
                   "</nRec></infRec></retEnviNFe>";
  std::vector<std::string> conteudos;
  // The handler is still told about both contents, under the names the files would have had, in
  // the order sent and received.
  nfe->SetOnLogContent([&](const std::string& aNome, const std::string&, const std::string& aArquivo,
                           const std::string&) { conteudos.push_back(aNome + ":" + aArquivo); });
  nfe->EnviarNF("9", Lote(2), false);
  EXPECT_TRUE(Arquivos("Log").empty());
  EXPECT_TRUE(Arquivos("XmlDestinatario").empty());
  EXPECT_EQ(conteudos, (std::vector<std::string>{"env-lot:9-env-lot.xml", "rec:9-rec.xml"}));
}

TEST_F(EnvioTest, TheChecksOfTheBatchInTheirOrder) {
  // A limit of 1 stands for 1000 characters, so the size check can be reached with a short text.
  nfe->SetMaxSizeLoteEnvio(1);
  // A batch of nothing but blanks and line breaks counts as empty.
  EXPECT_EQ(Falha<EkroNFeCheckParams>([&] { nfe->EnviarNF("1", " \r\n\t ", false); }),
            "Favor preencher o parâmetro aLoteNotas");
  // A failure is recorded twice after the call itself, first under the base exception and then
  // under the concrete class.
  EXPECT_EQ(telemetria.events, (std::vector<std::string>{"EnviarNF", "EnviarNF.EkroNFeException",
                                                         "EnviarNF.EkroNFeCheckParams"}));
  EXPECT_EQ(Falha<EkroNFeCheckParams>([&] { nfe->EnviarNF("lote1ã", Lote(1), false); }),
            "Numero do Lote não pode conter acento: lote1ã");
  // This text has no signature either, yet the size error is the one reported, so the size is
  // checked first. 1001 characters are shown as 1,001 KB.
  EXPECT_EQ(Falha<EkroNFeMaxSizeException>([&] { nfe->EnviarNF("1", std::string(1001, 'x'), false); }),
            "O Lote de NFes possui 1,001 KB ultrapassando o limite de 1 KB.");
  // The limit is raised and the schema check switched off so that the call gets as far as the
  // signature check. A Signature element without its namespace counts as no signature.
  nfe->SetMaxSizeLoteEnvio(500);
  nfe->SetValidarEsquemaAntesEnvio(false);
  std::string semAssinatura =
      StringReplace(Lote(1), "<Signature xmlns=\"http://www.w3.org/2000/09/xmldsig#\">", "<Signature>");
  EXPECT_EQ(Falha<EkroSignatureException>([&] { nfe->EnviarNF("1", semAssinatura, false); }),
            "A nota não possui assinatura");
  // None of the refused calls reached schema validation, the strategy or the disk.
  EXPECT_TRUE(utils->validated.empty());
  EXPECT_TRUE(intf->chamadas.empty());
  EXPECT_TRUE(Arquivos("Log").empty());
  EXPECT_GE(vexa->checks, 2);
}

TEST_F(EnvioTest, TheSizeLimitCountsCharactersAndTheLimitItselfPasses) {
  nfe->SetMaxSizeLoteEnvio(500);
  EXPECT_NO_THROW(nfe->ValidarTamanhoArquivoEnvio(std::string(500000, 'a')));
  std::string acentuado;
  // Each é takes two bytes in UTF-8, so this text has 1,000,000 bytes but 500,000 characters,
  // exactly the limit of 500 times 1000. Counting bytes would refuse it.
  for (int i = 0; i < 500000; ++i) acentuado += "é";
  EXPECT_NO_THROW(nfe->ValidarTamanhoArquivoEnvio(acentuado));
  EXPECT_EQ(
      Falha<EkroNFeMaxSizeException>([&] { nfe->ValidarTamanhoArquivoEnvio(std::string(500001, 'a')); }),
      "O Lote de NFes possui 500,001 KB ultrapassando o limite de 500 KB.");
  EXPECT_EQ(Falha<EkroNFeMaxSizeException>([&] { nfe->ValidarTamanhoArquivoEnvio(""); }),
            "O Lote de NFes informado está vazio");
}

TEST_F(EnvioTest, TheSchemaOfTheRequestIsCheckedWhenAsked) {
  PastaEsquemas();
  nfe->SetValidarEsquemaAntesEnvio(true);
  EXPECT_THROW(nfe->ValidarLoteParaEnvio("1", Lote(1)), EkroSchemaValidationException);
  // One validation is recorded even though the call threw, and it was made against the schema of
  // the whole request.
  EXPECT_EQ(utils->validated.size(), 1u);
  EXPECT_NE(utils->validated[0].find("enviNFe_v4.00.xsd"), std::string::npos);
}

TEST_F(EnvioTest, AFailedExchangeKeepsTheSendLogAndTheKeyIndexOnly) {
  intf->falha = "conexão recusada";
  EXPECT_EQ(Falha<EkroNFeException>([&] { nfe->EnviarNF("5", Lote(1), false); }),
            "Erro ao enviar NF-e: conexão recusada");
  // The send log and the key index are written before the exchange, so they outlive its failure.
  // The rec log needs an answer and is missing.
  EXPECT_EQ(Arquivos("Log"), std::vector<std::string>{"5-env-lot.xml"});
  EXPECT_EQ(Arquivos("XmlDestinatario"), std::vector<std::string>{Chave(0)});
  EXPECT_EQ(telemetria.events.back(), "EnviarNF.EkroNFeException");
}

TEST_F(EnvioTest, SynchronousSend) {
  nfe->SetVersaoManual(TVersaoManual::vm50);
  // The batch is empty as well, but the version is checked first and decides the message.
  EXPECT_EQ(Falha<EkroNFeException>([&] { nfe->EnviarNFSincrono("1", "", false); }),
            "Só é possível fazer o envio síncrono de NF-e com versão manual 5.0a ou superior.");
  nfe->SetVersaoManual(TVersaoManual::vm60);
  EXPECT_EQ(Falha<EkroNFeCheckParams>([&] { nfe->EnviarNFSincrono("1", "  ", false); }),
            "Favor preencher o parâmetro aLoteNota");
  EXPECT_EQ(Falha<EkroNFeCheckParams>([&] { nfe->EnviarNFSincrono("1", Lote(2), false); }),
            "O lote de notas para envio síncrono deve conter somente uma NF-e");
  EXPECT_TRUE(intf->chamadas.empty());

  // A refused batch carries no protocol: its answer is still logged and returned.
  intf->resposta =
      "<retEnviNFe xmlns=\"" + kNS + "\"><cStat>225</cStat><xMotivo>Falha no Schema</xMotivo></retEnviNFe>";
  EXPECT_EQ(nfe->EnviarNFSincrono("8", Lote(1), false), intf->resposta);
  ASSERT_EQ(intf->pedidos.size(), 1u);
  // The batch number goes into the request with indSinc 1, but the log files below are named by
  // the key of the single note instead of by 8.
  EXPECT_NE(intf->pedidos[0].find("<idLote>8</idLote><indSinc>1</indSinc>"), std::string::npos);
  const std::string k = Chave(0);
  EXPECT_EQ(Arquivos("Log"), (std::vector<std::string>{k + "-env-sinc-lot.xml", k + "-env-sinc-ret.xml"}));
  EXPECT_EQ(ReadFileBytes(Pasta("XmlDestinatario/") + k), "env-lot=" + k + "-env-sinc-lot.xml");

  intf->falha = "tempo esgotado";
  EXPECT_EQ(Falha<EkroNFeException>([&] { nfe->EnviarNFSincrono("8", Lote(1), false); }),
            "Erro ao enviar NF-e (síncrono): tempo esgotado");
}

TEST_F(EnvioTest, ReceiptQuery) {
  PastaEsquemas();
  // The second value has 15 characters but one is a letter, so both the length and the digits are
  // tested. The first and third have 14.
  for (const std::string recibo : {"35100001234567", "3510000123456A7", "../../../etc/x"}) {
    EXPECT_EQ(Falha<EkroNFeCheckParams>([&] { nfe->ConsultarRecibo(recibo); }),
              "Número do Recibo deve ter exatamente 15 dígitos: " + recibo);
  }
  EXPECT_TRUE(intf->chamadas.empty());
  EXPECT_TRUE(Arquivos("Log").empty());

  intf->resposta = "<retConsReciNFe xmlns=\"" + kNS + "\" versao=\"4.00\"><tpAmb>2</tpAmb><nRec>" + kRecibo +
                   "</nRec><cStat>105</cStat><xMotivo>Lote em processamento</xMotivo></retConsReciNFe>";
  EXPECT_EQ(nfe->ConsultarRecibo(kRecibo), intf->resposta);
  EXPECT_EQ(intf->chamadas, std::vector<std::string>{"ConsultarRecibo:" + kRecibo});
  EXPECT_EQ(Arquivos("Log"), (std::vector<std::string>{kRecibo + "-ped-rec.xml", kRecibo + "-pro-rec.xml"}));
  // The strategy receives only the receipt number, so this logged request is built by the
  // component. Its tpAmb of 2 matches the homologation set-up of the fixture.
  EXPECT_EQ(ReadFileBytes(Pasta("Log/") + kRecibo + "-ped-rec.xml"),
            "<consReciNFe xmlns=\"" + kNS + "\" versao=\"4.00\"><tpAmb>2</tpAmb><nRec>" + kRecibo +
                "</nRec></consReciNFe>\r\n");
  EXPECT_NE(utils->validated.back().find("consReciNFe_v4.00.xsd"), std::string::npos);
  // Status 105 means the batch is still being processed, so there is no protocol yet to build a
  // recipient file from.
  EXPECT_TRUE(Arquivos("XmlDestinatario").empty());

  intf->falha = "HTTP 500";
  EXPECT_EQ(Falha<EkroNFeException>([&] { nfe->ConsultarRecibo(kRecibo); }),
            "Erro ao consultar recibo: HTTP 500");
  EXPECT_EQ(telemetria.events.back(), "ConsultarRecibo.EkroNFeException");
}

}  // namespace
}  // namespace kro
