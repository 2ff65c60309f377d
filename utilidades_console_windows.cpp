// COFRALI: o console do Windows.
//
// Escrever UTF-8 byte a byte num console do Windows embaralha os acentos e
// os blocos da faixa: lá o texto vai como UTF-16 por WriteConsoleW, com o
// processamento das sequências ANSI ligado, e as linhas digitadas chegam
// como UTF-16 por ReadConsoleW. Num pipe ou arquivo vão os mesmos bytes do
// Linux, em modo binário (LF, não CR LF).
#include "utilidades_console.h"

#include "utilidades_windows.h"

#include <windows.h>
#include <fcntl.h>
#include <io.h>

#include <cstdio>

static bool eh_console(HANDLE canal) {
  DWORD modo;
  return GetConsoleMode(canal, &modo) != 0;
}

std::wstring para_utf16(std::string_view texto) {
  std::wstring largo(texto.size(), L'\0');
  int tamanho = MultiByteToWideChar(CP_UTF8, 0, texto.data(), static_cast<int>(texto.size()), largo.data(),
                                    static_cast<int>(largo.size()));
  largo.resize(tamanho > 0 ? static_cast<size_t>(tamanho) : 0);
  return largo;
}

std::string para_utf8(std::wstring_view texto) {
  int tamanho = WideCharToMultiByte(CP_UTF8, 0, texto.data(), static_cast<int>(texto.size()), nullptr, 0,
                                    nullptr, nullptr);
  std::string estreito(tamanho > 0 ? static_cast<size_t>(tamanho) : 0, '\0');
  WideCharToMultiByte(CP_UTF8, 0, texto.data(), static_cast<int>(texto.size()), estreito.data(), tamanho, nullptr,
                      nullptr);
  return estreito;
}

// Prepara a saída (STD_OUTPUT_HANDLE ou STD_ERROR_HANDLE) e devolve true se
// ela é um console.
static bool preparar_saida_windows(DWORD qual, FILE* arquivo) {
  HANDLE saida = GetStdHandle(qual);
  DWORD modo;
  if (!GetConsoleMode(saida, &modo)) {
    _setmode(_fileno(arquivo), _O_BINARY);
    return false;
  }
  SetConsoleMode(saida, modo | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
  return true;
}

bool escrever_no_console(SaidaPadrao qual, std::string_view texto) {
  static const bool saida_console = preparar_saida_windows(STD_OUTPUT_HANDLE, stdout);
  static const bool erros_console = preparar_saida_windows(STD_ERROR_HANDLE, stderr);
  bool erros = qual == SaidaPadrao::erros;
  if (!(erros ? erros_console : saida_console)) return false;
  std::wstring largo = para_utf16(texto);
  DWORD escritos;
  WriteConsoleW(GetStdHandle(erros ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE), largo.data(),
                static_cast<DWORD>(largo.size()), &escritos, nullptr);
  return true;
}

// A janela, não o buffer: o buffer do console costuma ser bem mais largo que
// o que se vê.
std::optional<size_t> medir_janela_do_terminal() {
  CONSOLE_SCREEN_BUFFER_INFO console;
  if (!GetConsoleScreenBufferInfo(GetStdHandle(STD_OUTPUT_HANDLE), &console)) return std::nullopt;
  const int colunas = console.srWindow.Right - console.srWindow.Left + 1;
  if (colunas <= 0) return std::nullopt;
  return static_cast<size_t>(colunas);
}

// Lê uma linha do console como UTF-16. Ctrl+Z no começo da linha é o fim da
// entrada, como o console do Windows costuma entender.
static bool ler_do_console(HANDLE entrada, std::string* linha) {
  std::wstring larga;
  for (;;) {
    wchar_t caractere;
    DWORD lidos = 0;
    if (!ReadConsoleW(entrada, &caractere, 1, &lidos, nullptr) || lidos == 0) {
      if (larga.empty()) return false;
      break;
    }
    if (caractere == L'\n') break;
    larga.push_back(caractere);
  }
  if (!larga.empty() && larga.back() == L'\r') larga.pop_back();
  if (larga == L"\x1a") return false;
  *linha = para_utf8(larga);
  return true;
}

std::optional<LeituraDeLinha> ler_linha_do_console(std::string* linha) {
  HANDLE entrada = GetStdHandle(STD_INPUT_HANDLE);
  if (eh_console(entrada)) return ler_do_console(entrada, linha) ? LeituraDeLinha::linha : LeituraDeLinha::fim;
  // Num pipe ou arquivo, os bytes como vêm: sem o CR LF do modo texto.
  static bool binario = (_setmode(_fileno(stdin), _O_BINARY), true);
  (void)binario;
  return std::nullopt;
}

// No console do Windows, o fim da entrada é um Ctrl+Z sozinho na linha.
std::string_view descrever_fim_da_entrada() { return "Ctrl+Z e depois Enter"; }
std::string_view descrever_manual() { return "o LEIA-ME.txt que vem com o cofrali.exe"; }
