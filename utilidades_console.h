// COFRALI: o console de cada sistema, por trás de utilidades.cpp.
//
// Num terminal do Linux, e num pipe ou arquivo em qualquer sistema, a saída
// e a entrada são bytes, e estas funções não fazem nada. Num console do
// Windows o texto vai e vem como UTF-16 (utilidades_console_windows.cpp).
#pragma once

#include "utilidades.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

enum class SaidaPadrao { saida, erros };

/// Escreve o texto no console, se a saída é um; devolve false (sem escrever
/// nada) se ela não é um console.
bool escrever_no_console(SaidaPadrao qual, std::string_view texto);

/// Quantas colunas tem a janela do terminal (ou do console) em que a saída
/// padrão aparece; nullopt se a saída não é um terminal, ou ele não diz.
std::optional<size_t> medir_janela_do_terminal();

/// Lê uma linha do console, se a entrada é um; nullopt se ela não é um
/// console (e então ela é lida como bytes).
std::optional<LeituraDeLinha> ler_linha_do_console(std::string* linha);
