// Data holders of the CL-e: carrier, the two transport modes, the tables the
// batch is checked against, and the e-mail settings kept in the services
// object of their own.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <string_view>

#include "platform/vexa/kroVexaX.h"

namespace kro::cle {

// Upper case only: the value is written as it passed the test.
inline constexpr std::array<std::string_view, 27> ESTADOS = {
    "AC", "AL", "AM", "AP", "BA", "CE", "DF", "ES", "GO", "MA", "MG", "MS", "MT", "PA",
    "PB", "PE", "PI", "PR", "RJ", "RN", "RO", "RR", "RS", "SC", "SE", "SP", "TO"};
// Codes are compared as written here, so "ae" does not match "AE".
inline constexpr std::array<std::string_view, 5> MODALIDADETRANSP = {"F", "D", "AE", "AQ", "O"};

// N is deduced from the argument, so tables of different lengths share this search. The comparison
// is exact: "sp" and " SP" are both refused, and so is an empty text, because neither table here
// has an empty entry.
template <std::size_t N>
bool NaTabela(const std::array<std::string_view, N>& aTabela, std::string_view aValor) {
  for (auto v : aTabela)
    if (v == aValor) return true;
  return false;
}

// Each use writes a getter, a setter and the private field behind them. It reopens the public
// section and ends in the private one, so a member declared after it is private unless it has its
// own label. Setters store the text unchecked; trimming and validation wait until MontarXmlCLe.
#define KRO_CLE_PROP(Name)                                        \
 public:                                                          \
  const std::string& Name() const { return F##Name; }             \
  void Set##Name(const std::string& aValue) { F##Name = aValue; } \
                                                                  \
 private:                                                         \
  std::string F##Name;

// The batch needs Nome and exactly one of CNPJ and CPF; Fantasia may stay empty.
class TkroCleTransportador {
  KRO_CLE_PROP(CNPJ)
  KRO_CLE_PROP(CPF)
  KRO_CLE_PROP(Nome)
  KRO_CLE_PROP(Fantasia)
};

// Filling any of these selects road transport for the batch, and the vehicle's plate and UF then
// become mandatory.
class TkroCleModRodoviario {
  KRO_CLE_PROP(PlacaVeiculo)
  KRO_CLE_PROP(UFVeiculo)
  KRO_CLE_PROP(PlacaCarreta)
  KRO_CLE_PROP(UFCarreta)
  KRO_CLE_PROP(PlacaCarreta2)
  KRO_CLE_PROP(UFCarreta2)
};

// If any of these is filled, the batch requires all three, and the road fields must be empty.
class TkroCleModOutro {
  KRO_CLE_PROP(Modalidade)  // a code of MODALIDADETRANSP
  KRO_CLE_PROP(UFTransporte)
  KRO_CLE_PROP(IdentMeioTransporte)
};

#undef KRO_CLE_PROP

// Owns both modes; assigning one replaces (and frees) the one held.
class TkroCleModalidade {
 public:
  TkroCleModRodoviario* Rodoviario() const { return FRodoviario.get(); }
  // A pointer obtained earlier from Rodoviario() is dangling after this call.
  void SetRodoviario(std::unique_ptr<TkroCleModRodoviario> aValue) { FRodoviario = std::move(aValue); }
  TkroCleModOutro* Outro() const { return FOutro.get(); }
  void SetOutro(std::unique_ptr<TkroCleModOutro> aValue) { FOutro = std::move(aValue); }

 private:
  // Both modes exist from the start, so the getters return objects that can be filled at once.
  std::unique_ptr<TkroCleModRodoviario> FRodoviario = std::make_unique<TkroCleModRodoviario>();
  std::unique_ptr<TkroCleModOutro> FOutro = std::make_unique<TkroCleModOutro>();
};

// Every property but EmailDestinatario lives in the e-mail settings of a
// services object of its own, made on first use.
class TkroEmailSettings {
 public:
  // The factory is only stored here and runs when a setting is first needed. Passing another one
  // replaces the services object without touching the properties.
  explicit TkroEmailSettings(std::function<std::unique_ptr<IkroVexaX>()> aFabrica = CreateVexaX)
      : FFabrica(std::move(aFabrica)) {}

  // Even a read creates the services object if there is none yet, as in every property that goes
  // through Mail().
  std::string EmailRemetente() { return Mail().SenderEmail(); }
  void SetEmailRemetente(const std::string& v) { Mail().SetSenderEmail(v); }
  // Kept in a field here, so using it never creates the services object.
  const std::string& EmailDestinatario() const { return FEmailDestinatario; }
  void SetEmailDestinatario(const std::string& v) { FEmailDestinatario = v; }
  std::string ServidorSmtp() { return Mail().Server(); }
  void SetServidorSmtp(const std::string& v) { Mail().SetServer(v); }
  std::string Usuario() { return Mail().Login(); }
  void SetUsuario(const std::string& v) { Mail().SetLogin(v); }
  std::string Senha() { return Mail().Password(); }
  void SetSenha(const std::string& v) { Mail().SetPassword(v); }
  std::string Assunto() { return Mail().Subject(); }
  void SetAssunto(const std::string& v) { Mail().SetSubject(v); }
  std::string Mensagem() { return Mail().Message(); }
  void SetMensagem(const std::string& v) { Mail().SetMessage(v); }
  int Porta() { return Mail().Port(); }
  void SetPorta(int v) { Mail().SetPort(v); }
  bool Autenticacao() { return Mail().Authentication(); }
  void SetAutenticacao(bool v) { Mail().SetAuthentication(v); }
  std::string CCo() { return Mail().BCC(); }
  void SetCCo(const std::string& v) { Mail().SetBCC(v); }
  std::string CC() { return Mail().CC(); }
  void SetCC(const std::string& v) { Mail().SetCC(v); }
  int TimeOut() { return Mail().Timeout(); }
  void SetTimeOut(int v) { Mail().SetTimeout(v); }

  // The object stays owned by this class, so the pointer is good only while these settings live.
  IkroVexaX* GetVexa() {
    if (!FVexa) FVexa = FFabrica();
    return FVexa.get();
  }

 private:
  // Values are not cached: each access reaches the settings object itself, so a change made there
  // through GetVexa() shows in these properties.
  IEmailSettings& Mail() { return GetVexa()->EmailSettings(); }

  std::function<std::unique_ptr<IkroVexaX>()> FFabrica;
  // Sole ownership makes the class movable but not copyable.
  std::unique_ptr<IkroVexaX> FVexa;
  std::string FEmailDestinatario;
};

}  // namespace kro::cle
