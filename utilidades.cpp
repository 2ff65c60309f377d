// Saída no console: linhas coloridas, a linha separadora e a faixa de
// abertura; a saída com buffer e a leitura de linhas. O que muda num console
// do Windows está em utilidades_console_windows.cpp.
#include "utilidades.h"

#include "utilidades_console.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <optional>
#include <string>

#include <unistd.h>

// ---------------------------------------------------------------------------
// Saída bruta
//
// O stdio já tem buffer, mas num terminal ele descarrega a cada linha; aqui
// o buffer é sempre cheio, para que a saída seja a mesma num terminal e num
// pipe, e descarregada só quando o programa vai esperar pelo usuário.

static int falha_na_saida = 0;

static void anotar_falha_da_saida() {
  if (falha_na_saida == 0) falha_na_saida = errno != 0 ? errno : EIO;
}

void escrever(std::string_view texto) {
  if (escrever_no_console(SaidaPadrao::saida, texto)) return;
  static bool buffer_configurado = false;
  if (!buffer_configurado) {
    std::setvbuf(stdout, nullptr, _IOFBF, 1 << 16);
    buffer_configurado = true;
  }
  if (std::fwrite(texto.data(), 1, texto.size(), stdout) != texto.size()) anotar_falha_da_saida();
}

bool descarregar_saida() {
  if (std::fflush(stdout) != 0) anotar_falha_da_saida();
  return falha_na_saida == 0;
}

int falha_da_saida() { return falha_na_saida; }

void escrever_erro(std::string_view texto) {
  // A tela vem antes: o erro deve aparecer depois do que já foi mostrado.
  descarregar_saida();
  if (escrever_no_console(SaidaPadrao::erros, texto)) return;
  std::fwrite(texto.data(), 1, texto.size(), stderr);
  std::fflush(stderr);
}

void relatar_erro(std::string_view texto) {
  escrever_erro(std::string("cofrali: erro: ").append(texto).append("\n"));
}

void escrever_aviso(std::string_view texto) {
  escrever_erro(std::string("cofrali: aviso: ").append(texto).append("\n"));
}

void escrever_dica(std::string_view texto) {
  escrever_erro(std::string("cofrali: dica: ").append(texto).append("\n"));
}

// ---------------------------------------------------------------------------
// Cores (sequências SGR do ANSI)

static constexpr std::string_view RESTAURAR = "\x1b[0m";

// Quem não quer cores diz NO_COLOR=qualquer coisa (no-color.org): então
// nenhuma sequência sai, nem a de restaurar.
static bool sem_cores() {
  static const bool pedido = [] {
    const char* valor = std::getenv("NO_COLOR");
    return valor != nullptr && *valor != '\0';
  }();
  return pedido;
}

static std::string pintar(std::string_view cor, std::string_view palavra) {
  std::string_view restaurar = RESTAURAR;
  if (sem_cores()) cor = restaurar = "";
  std::string pintada;
  pintada.reserve(cor.size() + palavra.size() + restaurar.size() + 1);
  pintada.append(cor).append(palavra).append(restaurar);
  return pintada;
}

static void escrever_colorido(std::string_view cor, std::string_view palavra) {
  escrever(pintar(cor, palavra).append("\n"));
}

void vermelho(std::string_view palavra) { escrever_colorido("\x1b[31m", palavra); }
void verde(std::string_view palavra) { escrever_colorido("\x1b[32m", palavra); }
void amarelo(std::string_view palavra) { escrever_colorido("\x1b[33m", palavra); }
void azul(std::string_view palavra) { escrever_colorido("\x1b[34m", palavra); }
std::string pintar_de_verde(std::string_view texto) { return pintar("\x1b[32m", texto); }
std::string pintar_de_vermelho(std::string_view texto) { return pintar("\x1b[31m", texto); }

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
  if (sem_cores()) escrever(std::string("\n").append(FAIXA).append("\n"));
  else escrever(std::string("\x1b[32m\n").append(FAIXA).append(RESTAURAR).append("\n"));
  escrever(std::string(35, ' ') + "Pronto para investir?\n");
  separar_por_linha();
}

// ---------------------------------------------------------------------------
// Entrada

// A entrada é lida em blocos, direto do descritor: uma linha pode ter
// qualquer tamanho, bytes nulos inclusive, e uma que não cabe na memória é
// descartada até o seu fim, para que a próxima linha seja a próxima resposta.
static char bloco_de_entrada[1 << 16];
static size_t inicio_da_entrada = 0, fim_da_entrada = 0;
static int falha_na_entrada = 0;  // o errno da leitura que falhou, ou 0

int falha_da_entrada() { return falha_na_entrada; }

// Garante bytes no bloco; false no fim da entrada ou numa leitura que falha
// (com falha_na_entrada).
static bool encher_entrada() {
  if (inicio_da_entrada < fim_da_entrada) return true;
  for (;;) {
    auto lidos = read(0, bloco_de_entrada, sizeof bloco_de_entrada);
    if (lidos < 0 && errno == EINTR) continue;
    if (lidos < 0) falha_na_entrada = errno;
    if (lidos <= 0) return false;
    inicio_da_entrada = 0;
    fim_da_entrada = static_cast<size_t>(lidos);
    return true;
  }
}

LeituraDeLinha ler_linha(std::string* linha) {
  if (std::optional<LeituraDeLinha> do_console = ler_linha_do_console(linha)) return *do_console;
  linha->clear();
  bool leu_algo = false, coube = true;
  while (encher_entrada()) {
    leu_algo = true;
    std::string_view resto(bloco_de_entrada + inicio_da_entrada, fim_da_entrada - inicio_da_entrada);
    size_t fim = resto.find('\n');
    std::string_view pedaco = resto.substr(0, fim);
    inicio_da_entrada += fim == std::string_view::npos ? resto.size() : fim + 1;
    if (coube) {
      try {
        linha->append(pedaco);
      } catch (const std::bad_alloc&) {
        coube = false;
        std::string().swap(*linha);  // devolve a memória já
      }
    }
    if (fim != std::string_view::npos) break;
  }
  if (!coube) return LeituraDeLinha::grande_demais;
  // Uma entrada que não se pode ler (um diretório, um descritor só de
  // escrita, um disco que falha) não é o fim dela: quem a deu precisa saber.
  if (!leu_algo && falha_na_entrada != 0) return LeituraDeLinha::falha;
  if (!leu_algo) return LeituraDeLinha::fim;
  if (!linha->empty() && linha->back() == '\r') linha->pop_back();
  return LeituraDeLinha::linha;
}
