// Example host: issues one NF-e along the library's main road. The note is
// entered into TkroNFeDataSets and saved, its batch signed with AssinarNota,
// sent with EnviarNF (or EnviarNFSincrono), the receipt queried with
// ConsultarRecibo, the recipient's "-nfe.xml" written by the component, and
// the DANFE of the authorised note exported beside it with ExportarDanfe.
//
//   kroNFeEmissor [--config nfeConfig.ini] [--uf SP] [--ambiente 2] [--sync] ...
//
// Without --config the component is configured from properties; see Uso().
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "datasets/kroNFeDataSets.h"
#include "foundation/kroNFeException.h"
#include "kroNFeEmissorVenda.h"
#include "nfe/kroNFe.h"
#include "platform/vcl/kroVclSysUtils.h"
#include "platform/vexa/kroVexaUtils.h"
#include "platform/vexa/kroVexaX.h"

namespace {

using namespace kro;

// Runs one issue from the command line. LerOpcoes turns the arguments into a TOpcoes, Configurar
// lays them over a configuration file or built-in defaults, Emitir does the work, and main turns
// the outcome into an exit code: 0 for an authorised note or the help text, 1 for a note not
// authorised or without its recipient's file, 2 for a bad option or an exception. An empty text or
// a zero in TOpcoes means "not given", so the configured value stays; the series alone has a
// default here.
struct TOpcoes {
  std::string Config;
  std::string UF;
  int Ambiente = 0;  // 0: as configured
  bool Sincrono = false;
  std::string CNPJ;
  std::string Certificado;
  std::string ArquivoSenha;
  std::string Servidores;
  std::string CA;
  std::string Pasta;
  std::string Templates;
  std::string Esquemas;
  std::string Numero;
  std::string Serie = "1";
};

void Uso() {
  std::cout <<
      R"(Uso: kroNFeEmissor [opções]
  --config ARQ        lê a configuração do componente de ARQ (seção NFE de um nfeConfig.ini)
  --uf UF             UF do emitente (padrão SP, ou a da configuração)
  --ambiente 1|2      1 produção, 2 homologação (padrão 2, ou o da configuração)
  --sync              envio síncrono (EnviarNFSincrono) em vez de lote e recibo
  --cnpj CNPJ         CNPJ do emitente, o do certificado
  --certificado ARQ   certificado do emitente, PKCS#12
  --senha-arquivo ARQ arquivo cuja primeira linha é a senha do certificado
                      (ou a variável de ambiente KRO_SENHA_CERTIFICADO)
  --servidores ARQ    arquivo de servidores (homologação e produção)
  --ca ARQ            certificados de AC aceitos no servidor da SEFAZ, além dos do sistema
  --pasta DIR         pasta de trabalho: Log, LogErro, XmlDestinatario, Temp
  --templates DIR     pasta Templates (padrão: share/kroNFe/Templates da instalação)
  --esquemas DIR      pasta dos esquemas (com vm60/Mapping.txt); valida o lote antes do envio
  --numero N          número da nota (padrão: tirado do relógio)
  --serie N           série (padrão 1)
)";
}

// Returns false when help is asked for and throws std::invalid_argument for an unknown option, a
// missing value or a bad number. The number and series are checked after the loop, so their
// defaults pass through the same test.
bool LerOpcoes(int argc, char** argv, TOpcoes& o) {
  std::vector<std::string> a(argv + 1, argv + argc);
  for (size_t i = 0; i < a.size(); ++i) {
    auto valor = [&]() -> std::string {
      if (i + 1 >= a.size()) throw std::invalid_argument("falta o valor de " + a[i]);
      // Advancing i here makes the loop step over the value, so it isn't read as an option in its
      // turn.
      return a[++i];
    };
    // The component reads relative paths against its own folder; on the
    // command line they mean the current one.
    auto caminho = [&]() { return std::filesystem::absolute(valor()).string(); };
    // A reference to the element, not to position i: it still names the option after valor() has
    // moved on.
    const std::string& op = a[i];
    if (op == "--help" || op == "-h") return false;
    if (op == "--config")
      o.Config = caminho();
    else if (op == "--uf")
      o.UF = UpperCase(valor());
    else if (op == "--ambiente") {
      std::string v = valor();
      if (v != "1" && v != "2") throw std::invalid_argument("--ambiente é 1 ou 2");
      o.Ambiente = v == "1" ? 1 : 2;
    } else if (op == "--sync")
      o.Sincrono = true;
    else if (op == "--cnpj")
      o.CNPJ = valor();
    else if (op == "--certificado")
      o.Certificado = caminho();
    else if (op == "--senha-arquivo")
      o.ArquivoSenha = caminho();
    else if (op == "--servidores")
      o.Servidores = caminho();
    else if (op == "--ca")
      o.CA = caminho();
    else if (op == "--pasta")
      o.Pasta = IncludeTrailingPathDelimiter(caminho());
    else if (op == "--templates")
      o.Templates = IncludeTrailingPathDelimiter(caminho());
    else if (op == "--esquemas")
      o.Esquemas = IncludeTrailingPathDelimiter(caminho());
    else if (op == "--numero")
      o.Numero = valor();
    else if (op == "--serie")
      o.Serie = valor();
    else
      throw std::invalid_argument("opção desconhecida: " + op);
  }
  // Digits only, from one up to max of them; a sign, a space or an empty text fails.
  auto digitos = [](const std::string& v, size_t max) {
    return !v.empty() && v.size() <= max && v.find_first_not_of("0123456789") == std::string::npos;
  };
  // Nine digits at most, so stoll cannot overflow. Zero is refused in any spelling, "000"
  // included. An empty number is allowed and is later taken from the clock.
  if (!o.Numero.empty() && (!digitos(o.Numero, 9) || std::stoll(o.Numero) == 0))
    throw std::invalid_argument("--numero é um número de 1 a 999999999");
  if (!digitos(o.Serie, 3)) throw std::invalid_argument("--serie é um número de 0 a 999");
  return true;
}

// The password never goes on the command line, where other users see it.
std::string SenhaCertificado(const TOpcoes& o) {
  // A password file wins over the environment variable. One that can't be read is an error and
  // doesn't fall back to the variable.
  if (!o.ArquivoSenha.empty()) {
    std::ifstream in(o.ArquivoSenha);
    std::string linha;
    if (!in || !std::getline(in, linha)) throw std::invalid_argument("não li a senha de " + o.ArquivoSenha);
    // getline removes the line feed only. In a file with Windows line endings the carriage return
    // would stay and become part of the password.
    if (!linha.empty() && linha.back() == '\r') linha.pop_back();
    return linha;
  }
  const char* env = std::getenv("KRO_SENHA_CERTIFICADO");
  // getenv gives null for an unset variable, and a std::string must not be built from null.
  return env ? env : "";
}

// Works in layers: first the file or the defaults, then each option that was given. The order is
// what lets an option override the file.
void Configurar(TkroNFe& nfe, const TOpcoes& o) {
  if (!o.Config.empty()) {
    // With a file, none of the defaults below are applied: whatever the file leaves out stays as
    // the component has it.
    nfe.LoadConfig(o.Config);
  } else {
    nfe.SetVersaoManual(TVersaoManual::vm60);
    nfe.SetUF("SP");
    nfe.SetAmbiente(TAmbienteKind::akHomologacao);
    nfe.SetTipoCertificado(TCertificadoKind::ckFile);
    nfe.SetSalvarLogsEmDisco(true);
    nfe.SetDiagnosticMode(false);
    nfe.SetTimeOut(30000);
  }
  // The command line has the last word over the file.
  if (!o.UF.empty()) nfe.SetUF(o.UF);
  if (o.Ambiente) nfe.SetAmbiente(o.Ambiente == 1 ? TAmbienteKind::akProducao : TAmbienteKind::akHomologacao);
  if (!o.CNPJ.empty()) nfe.SetCNPJ(o.CNPJ);
  // A certificate on the command line is a file, so the kind is switched even if the configuration
  // chose another. The password is fetched only along with it.
  if (!o.Certificado.empty()) {
    nfe.SetTipoCertificado(TCertificadoKind::ckFile);
    nfe.SetCaminhoCertificado(o.Certificado);
    nfe.SetSenhaCertificado(SenhaCertificado(o));
  }
  if (!o.Servidores.empty()) {
    // A servers file of our own is not to be replaced by the remote copy.
    nfe.SetArquivoServidoresHom(o.Servidores);
    nfe.SetArquivoServidoresProd(o.Servidores);
    nfe.SetAtualizarArquivoServidores(false);
  }
  if (!o.Templates.empty()) {
    nfe.SetDiretorioTemplates(o.Templates);
  } else if (o.Config.empty() && DirectoryExists(GetHostDir() + "../share/kroNFe/Templates")) {
    // Installed with the library: bin/ beside share/kroNFe/.
    nfe.SetDiretorioTemplates(GetHostDir() + "../share/kroNFe/Templates");
  }
  // Giving a schema folder also turns validation on; without the option the configured choice
  // stays.
  if (!o.Esquemas.empty()) {
    nfe.SetDiretorioEsquemas(o.Esquemas);
    nfe.SetValidarEsquemaAntesEnvio(true);
  }
  // LerOpcoes has already put a delimiter at the end of Pasta, so the subfolder names can simply
  // be appended.
  if (!o.Pasta.empty()) {
    ForceDirectories(o.Pasta);
    nfe.SetDiretorioLog(o.Pasta + "Log/");
    nfe.SetDiretorioLogErro(o.Pasta + "LogErro/");
    nfe.SetDiretorioXmlDestinatario(o.Pasta + "XmlDestinatario/");
    ForceDirectories(o.Pasta + "Temp/");
    nfe.SetDiretorioTemporario(o.Pasta + "Temp/");
  }
  if (!o.CA.empty()) nfe.GetVexa()->HttpSettings().SetCABundle(o.CA);
}

// A node that isn't found gives an empty text, which the callers test for instead of handling an
// error.
std::string Texto(IkroVexaUtils& utils, const std::string& aXml, const std::string& aXPath) {
  std::string v;
  if (!utils.XPathSelectSingleNode(aXml, aXPath, v, "", true)) return "";
  return v;
}

// The protocol's cStat, xMotivo and nProt; the batch's when there is no protocol.
struct TResultado {
  std::string cStat, xMotivo, nProt;
};

TResultado Resultado(IkroVexaUtils& utils, const std::string& aResposta) {
  // The prefix stops inside an open quote, and each call closes it with the tag's name. Going
  // through infProt matters because the batch has a cStat of its own: for a batch with 104 and a
  // protocol with 100, the result is 100.
  const std::string prot = "//*[local-name()='protNFe']/*[local-name()='infProt']/*[local-name()='";
  TResultado r{Texto(utils, aResposta, prot + "cStat']"), Texto(utils, aResposta, prot + "xMotivo']"),
               Texto(utils, aResposta, prot + "nProt']")};
  // No protocol: the batch's own status explains why. The path takes direct children of the root
  // only, and nProt stays empty.
  if (r.cStat.empty()) {
    r.cStat = Texto(utils, aResposta, "/*/*[local-name()='cStat']");
    r.xMotivo = Texto(utils, aResposta, "/*/*[local-name()='xMotivo']");
  }
  return r;
}

// Returns 0 only for an authorised note whose recipient's file and DANFE were made, and 1 when the
// answers say otherwise. Technical failures leave as exceptions for main.
int Emitir(const TOpcoes& o) {
  TkroNFe nfe;
  Configurar(nfe, o);
  std::string arquivoDestinatario;
  // Must be in place before the note is sent, because the file's path is reported through this
  // handler alone. If it is never called, the path stays empty, which is tested near the end.
  nfe.OnXmlDestinatario = [&](const std::string& aArquivo) { arquivoDestinatario = aArquivo; };
  IkroVexaUtils& utils = *nfe.GetVexaUtils();

  // 1. The note, entered into the datasets and saved: its infNFe, key included.
  exemplo::TVenda venda;
  // Read back from the component and not from the options, since a configuration file may have
  // supplied them.
  venda.CNPJEmitente = nfe.CNPJ();
  venda.UF = nfe.UF();
  venda.Ambiente = nfe.Ambiente() == TAmbienteKind::akProducao ? 1 : 2;
  venda.Serie = o.Serie;
  // Brasília time, as the authorities expect it.
  venda.Emissao = Now().AtOffset(std::chrono::minutes(-180));
  venda.Numero = o.Numero;
  if (venda.Numero.empty()) {
    // Seconds since the epoch, folded into 1 to 999999999: 1700000000 leaves a remainder of
    // 700000001 and gives number 700000002. The added 1 keeps zero out.
    auto s = std::chrono::duration_cast<std::chrono::seconds>(venda.Emissao.Utc().time_since_epoch()).count();
    venda.Numero = std::to_string(s % 999999999 + 1);
  }
  TkroNFeDataSets ds;
  // The schema version and the dictionary are set before the sale is entered and saved.
  ds.SetVersaoEsquema(TVersaoEsquema::pl_009);
  ds.SetXMLDicionario(nfe.DiretorioTemplates() + "Conversor/NFeDataSets.xml");
  exemplo::PreencherVenda(ds, venda);
  ds.Salvar();
  const std::string infNFe = ds.LoteNFe()[0];
  std::string chave = Texto(utils, infNFe, "/*/@Id");
  // The Id is the key with "NFe" in front. The prefix is removed only when the text starts with
  // it, so an empty Id stays empty.
  if (chave.rfind("NFe", 0) == 0) chave.erase(0, 3);
  std::cout << "Chave de acesso: " << chave << "\n";

  // 2. Signed.
  const std::string assinada = nfe.AssinarNota(ds.LoteNFe().Text());

  // 3. Sent; 4. the receipt queried until the batch is processed.
  const std::string lote = venda.Numero;
  // Ends up holding the answer that decides: the only one when sending synchronously, otherwise
  // the last receipt query.
  std::string resposta;
  if (o.Sincrono) {
    resposta = nfe.EnviarNFSincrono(lote, assinada, false);
  } else {
    resposta = nfe.EnviarNF(lote, assinada, false);
    const std::string cStat = Texto(utils, resposta, "//*[local-name()='cStat']");
    const std::string recibo = Texto(utils, resposta, "//*[local-name()='nRec']");
    // 103 means the batch was received. Without it, or without a receipt number, there is nothing
    // to query, so the run ends here with the authority's reason.
    if (cStat != "103" || recibo.empty()) {
      std::cerr << "Lote não recebido: " << cStat << " "
                << Texto(utils, resposta, "//*[local-name()='xMotivo']") << "\n";
      return 1;
    }
    std::cout << "Recibo: " << recibo << "\n";
    // At most ten queries, with two seconds after each one still pending, so about twenty seconds.
    // If the tenth still says 105, Resultado finds no protocol, reports the batch's 105, and the
    // run ends with 1.
    for (int tentativa = 0; tentativa < 10; ++tentativa) {
      resposta = nfe.ConsultarRecibo(recibo);
      // Looks at the root's direct children only, because the protocols deeper in the answer carry
      // a cStat as well.
      if (Texto(utils, resposta, "/*/*[local-name()='cStat']") != "105") break;  // 105: still processing
      std::this_thread::sleep_for(std::chrono::seconds(2));
    }
  }

  TResultado r = Resultado(utils, resposta);
  std::cout << "Situação: " << r.cStat << " " << r.xMotivo << "\n";
  // 100 is the status of an authorised note; anything else has just been printed with its reason.
  if (r.cStat != "100") return 1;
  std::cout << "Protocolo: " << r.nProt << "\n";
  if (arquivoDestinatario.empty()) {
    std::cerr << "O arquivo do destinatário não foi gerado.\n";
    return 1;
  }
  std::cout << "Arquivo do destinatário: " << arquivoDestinatario << "\n";

  // 5. The DANFE of the authorised note, as PDF beside its file.
  const std::string danfe = ChangeFileExt(arquivoDestinatario, ".pdf");
  // Loads the recipient's file and not the signed text in memory, which was made before the
  // authorisation and has no protocol in it.
  nfe.ExportarDanfe(lote, utils.LoadFromFile(arquivoDestinatario), "", 1, danfe, false);
  std::cout << "DANFE: " << danfe << "\n";
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  TOpcoes opcoes;
  try {
    // Asking for help is a success and exits with 0; a bad option prints its message, then the
    // same text, and exits with 2.
    if (!LerOpcoes(argc, argv, opcoes)) {
      Uso();
      return 0;
    }
  } catch (const std::invalid_argument& e) {
    std::cerr << e.what() << "\n";
    Uso();
    return 2;
  }
  try {
    // Runs in a try of its own, so an invalid_argument from here, such as an unreadable password
    // file, prints its message without the usage text.
    return Emitir(opcoes);
  } catch (const kro::Exception& e) {
    std::cerr << e.ClassName() << ": " << e.Message() << "\n";
  } catch (const std::exception& e) {
    std::cerr << e.what() << "\n";
  }
  // Reached only after one of the handlers above has printed its message.
  return 2;
}
