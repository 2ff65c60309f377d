#include "app.h"

#ifdef _WIN32
#include "utilidades_windows.h"

#include <string>
#include <vector>

// O argv de main, no Windows, vem na página de código ANSI: um nome com
// acentos (--arquivo, --exportar) chegaria ao programa, que fala UTF-8,
// estragado. wmain recebe os argumentos em UTF-16, como foram digitados, e
// eles passam a UTF-8.
int wmain(int argc, wchar_t** argv) {
  std::vector<std::string> argumentos;
  for (int i = 0; i < argc; ++i) argumentos.push_back(para_utf8(argv[i]));
  std::vector<char*> ponteiros;
  for (std::string& argumento : argumentos) ponteiros.push_back(argumento.data());
  ponteiros.push_back(nullptr);
  return executar_programa(argc, ponteiros.data());
}
#else
int main(int argc, char** argv) { return executar_programa(argc, argv); }
#endif
