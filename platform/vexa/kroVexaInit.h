// Process-wide start-up of the libraries behind the Vexa layer (libxml2,
// OpenSSL, libcurl). Every entry point of the layer calls InitVexaLibraries;
// the work is done once per process, whichever thread comes first.
#pragma once

namespace kro {

void InitVexaLibraries();

// While an object of this class lives on a thread, libxml2 loads no external
// resource (DTD, entity, schema) on that thread. Parses of outside text run
// inside one, so that no option left out by mistake can make them read a file
// or reach the network.
class TVexaNoExternalScope {
 public:
  TVexaNoExternalScope();
  ~TVexaNoExternalScope();
  TVexaNoExternalScope(const TVexaNoExternalScope&) = delete;
  TVexaNoExternalScope& operator=(const TVexaNoExternalScope&) = delete;

 private:
  int FPrevious;
};

// While an object of this class lives on a thread, libxml2 may read local
// files only (schemas and their includes); a network address is answered with
// the file of the same name in aLocalFolder when there is one, and refused
// otherwise.
class TVexaLocalFilesScope {
 public:
  explicit TVexaLocalFilesScope(const char* aLocalFolder);
  ~TVexaLocalFilesScope();
  TVexaLocalFilesScope(const TVexaLocalFilesScope&) = delete;
  TVexaLocalFilesScope& operator=(const TVexaLocalFilesScope&) = delete;

 private:
  int FPrevious;
  const char* FPreviousFolder;
};

}  // namespace kro
