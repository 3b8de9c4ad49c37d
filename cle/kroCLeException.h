// Exception family of the CL-e component, apart from the NF-e classes of the
// same names. Every EkroCLeException (and below) appends a line to
// "cle_exception.log" beside the host program as it is constructed.
#pragma once

#include <string>

#include "platform/vcl/kroVclFormat.h"
#include "platform/vcl/kroVclSysUtils.h"

namespace kro::cle {

// Raised by the report driver with the message of the failure; not logged.
class EkroException : public Exception {
 public:
  explicit EkroException(const std::string& msg) : Exception(msg) {}
  const char* ClassName() const noexcept override { return FClassName; }

 protected:
  EkroException(const char* aClassName, const std::string& msg) : Exception(msg), FClassName(aClassName) {}

 private:
  const char* FClassName = "EkroException";
};

class EkroCLeException : public EkroException {
 public:
  // Create: "[time] thread -  class : message" (two blanks after the hyphen).
  explicit EkroCLeException(const std::string& msg);
  // CreateFmt: the same line with one blank.
  EkroCLeException(const std::string& msg, const TVarRecs& args);

 protected:
  // What a class passes down to the constructor that writes the line.
  struct Tag {
    const char* className;
  };
  EkroCLeException(Tag aTag, const std::string& msg);
  EkroCLeException(Tag aTag, const std::string& msg, const TVarRecs& args);

 private:
  void Registrar(const char* aSeparador);
};

// A leaf class: adds nothing but its name.
#define KRO_CLE_EXCEPTION(Name, Parent)                                                       \
  class Name : public Parent {                                                                \
   public:                                                                                    \
    explicit Name(const std::string& msg) : Parent(Tag{#Name}, msg) {}                        \
    Name(const std::string& msg, const TVarRecs& args) : Parent(Tag{#Name}, msg, args) {}     \
                                                                                              \
   protected:                                                                                 \
    Name(Tag aTag, const std::string& msg) : Parent(aTag, msg) {}                             \
    Name(Tag aTag, const std::string& msg, const TVarRecs& args) : Parent(aTag, msg, args) {} \
  };

KRO_CLE_EXCEPTION(EkroCLeConfigException, EkroCLeException)
KRO_CLE_EXCEPTION(EkroCheckParams, EkroCLeException)
KRO_CLE_EXCEPTION(EkroCertStoreException, EkroCLeException)
KRO_CLE_EXCEPTION(EkroCleCheckParams, EkroCLeException)
KRO_CLE_EXCEPTION(EkroCLeFileNotFoundException, EkroCLeException)
KRO_CLE_EXCEPTION(EkroFileNotFoundException, EkroCLeException)
KRO_CLE_EXCEPTION(EkroCLeAddressException, EkroCLeException)
KRO_CLE_EXCEPTION(EkroSchemaValidationException, EkroCLeException)
KRO_CLE_EXCEPTION(EkroTemplateNotFoundException, EkroCLeException)
KRO_CLE_EXCEPTION(EkroCleReportException, EkroCLeException)

// Name of the log file, beside the host program.
inline constexpr const char* kCleExceptionLog = "cle_exception.log";

}  // namespace kro::cle
