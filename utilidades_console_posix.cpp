// COFRALI: o console no Linux e parentes: um terminal é um fluxo de bytes
// como um pipe, e não há nada a fazer de diferente; só a largura da janela
// vem dele (TIOCGWINSZ).
#include "utilidades_console.h"

#include <sys/ioctl.h>
#include <unistd.h>

bool escrever_no_console(SaidaPadrao, std::string_view) { return false; }

std::optional<size_t> medir_janela_do_terminal() {
  struct winsize janela {};
  if (!isatty(STDOUT_FILENO) || ioctl(STDOUT_FILENO, TIOCGWINSZ, &janela) != 0 || janela.ws_col == 0)
    return std::nullopt;
  return janela.ws_col;
}

std::optional<LeituraDeLinha> ler_linha_do_console(std::string*) { return std::nullopt; }

std::string_view descrever_fim_da_entrada() { return "Ctrl+D"; }

std::string_view descrever_manual() { return "man cofrali"; }
