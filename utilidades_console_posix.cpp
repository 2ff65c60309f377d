// COFRALI: o console no Linux e parentes: um terminal é um fluxo de bytes
// como um pipe, e não há nada a fazer de diferente.
#include "utilidades_console.h"

bool escrever_no_console(SaidaPadrao, std::string_view) { return false; }

std::optional<LeituraDeLinha> ler_linha_do_console(std::string*) { return std::nullopt; }

std::string_view descrever_fim_da_entrada() { return "Ctrl+D"; }

std::string_view descrever_manual() { return "man cofrali"; }
