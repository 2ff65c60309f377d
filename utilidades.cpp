#include "utilidades.h"

#include <cstdio>
#include <iostream>
#include <string>

// ---------------------------------------------------------------------------
// Saída bruta
//
// O stdio já tem buffer, mas num terminal ele descarrega a cada linha; aqui
// o buffer é sempre cheio, para que a saída seja a mesma num terminal e num
// pipe, e descarregada só quando o programa vai esperar pelo usuário.

void escrever(std::string_view texto) {
  static bool buffer_configurado = false;
  if (!buffer_configurado) {
    std::setvbuf(stdout, nullptr, _IOFBF, 1 << 16);
    buffer_configurado = true;
  }
  std::fwrite(texto.data(), 1, texto.size(), stdout);
}

void descarregar_saida() { std::fflush(stdout); }

// ---------------------------------------------------------------------------
// Cores (sequências SGR do ANSI)

static constexpr std::string_view RESTAURAR = "\x1b[0m";

static void escrever_colorido(std::string_view cor, std::string_view palavra) {
  std::string linha;
  linha.reserve(cor.size() + palavra.size() + RESTAURAR.size() + 1);
  linha.append(cor).append(palavra).append(RESTAURAR).push_back('\n');
  escrever(linha);
}

void vermelho(std::string_view palavra) { escrever_colorido("\x1b[31m", palavra); }
void verde(std::string_view palavra) { escrever_colorido("\x1b[32m", palavra); }
void amarelo(std::string_view palavra) { escrever_colorido("\x1b[33m", palavra); }
void azul(std::string_view palavra) { escrever_colorido("\x1b[34m", palavra); }

// ---------------------------------------------------------------------------
// Separador e faixa de abertura

void separar_por_linha() { escrever(std::string(82, '-') + "\n"); }

// As letras são as da fonte FIGlet "ANSI Shadow" sem a sexta linha. Onde a
// fonte desenha a sombra com traços duplos (╔ ═ ╗ ║ ╚ ╝) vai um EM QUAD
// (U+2001), que ocupa o lugar sem desenhar nada.
static constexpr std::string_view FAIXA =
    "         ██████\u2001 ██████\u2001 ███████\u2001██████\u2001  █████\u2001 ██\u2001     ██\u2001\n"
    "        ██\u2001\u2001\u2001\u2001\u2001\u2001██\u2001\u2001\u2001\u2001██\u2001██\u2001\u2001\u2001\u2001\u2001\u2001██\u2001\u2001\u2001██\u2001██\u2001\u2001\u2001██\u2001██\u2001     ██\u2001\n"
    "        ██\u2001     ██\u2001   ██\u2001█████\u2001  ██████\u2001\u2001███████\u2001██\u2001     ██\u2001\n"
    "        ██\u2001     ██\u2001   ██\u2001██\u2001\u2001\u2001\u2001  ██\u2001\u2001\u2001██\u2001██\u2001\u2001\u2001██\u2001██\u2001     ██\u2001\n"
    "        \u2001██████\u2001\u2001██████\u2001\u2001██\u2001     ██\u2001  ██\u2001██\u2001  ██\u2001███████\u2001██\u2001";

void apresentar_programa() {
  separar_por_linha();
  // Um só texto: a cor abre numa linha vazia e fecha no fim da quinta linha.
  escrever(std::string("\x1b[32m\n").append(FAIXA).append(RESTAURAR).append("\n"));
  escrever(std::string(35, ' ') + "Pronto para investir?\n");
  separar_por_linha();
}

// ---------------------------------------------------------------------------
// Entrada

bool ler_linha(std::string* linha) {
  // std::getline guarda bytes nulos e linhas de qualquer tamanho; o buffer
  // próprio do iostream (sem sincronia com o stdio) evita ler byte a byte.
  static bool buffer_configurado = false;
  if (!buffer_configurado) {
    std::ios::sync_with_stdio(false);
    buffer_configurado = true;
  }
  if (!std::getline(std::cin, *linha)) return false;
  if (!linha->empty() && linha->back() == '\r') linha->pop_back();
  return true;
}
