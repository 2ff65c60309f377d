// COFRALI: o CSV das planilhas, byte a byte: a linha exportada e a leitura.
#include "app_csv.h"

#include "app_texto.h"
#include "app_valor_da_planilha.h"

#include <csv.h>
#include <utf8proc.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <vector>

// ===========================================================================
// A forma do CSV exportado

static constexpr std::string_view MARCA_DE_ORDEM = "\xEF\xBB\xBF";

// O que faz uma planilha tomar uma célula por fórmula (OWASP, "CSV
// injection"), depois de quantos apóstrofos houver na frente: o apóstrofo
// que a exportação põe sai na importação só quando ele protegia algo, e
// assim um nome que já começava com apóstrofo volta igual.
static bool seria_formula(std::string_view nome) {
  size_t inicio = nome.find_first_not_of('\'');
  return inicio != std::string_view::npos && std::string_view("=+-@\t\r").find(nome[inicio]) != std::string_view::npos;
}

void comecar_csv(std::string* saida) { saida->append(MARCA_DE_ORDEM).append("id;nome;valor\r\n"); }

static void acrescentar_numero(std::string* saida, int64_t numero) {
  char texto[24];
  saida->append(texto, std::to_chars(texto, texto + sizeof texto, numero).ptr);
}

void acrescentar_linha_csv(std::string* saida, const Investimento& investimento) {
  acrescentar_numero(saida, investimento.id);
  saida->push_back(';');
  std::string_view nome = investimento.nome;
  bool entre_aspas = nome.find_first_of(";\"\r\n") != std::string_view::npos;
  if (entre_aspas) saida->push_back('"');
  if (seria_formula(nome)) saida->push_back('\'');
  for (char c : nome) {
    if (c == '"') saida->push_back('"');
    saida->push_back(c);
  }
  if (entre_aspas) saida->push_back('"');
  saida->push_back(';');
  acrescentar_numero(saida, investimento.valor);
  saida->append("\r\n");
}

// ===========================================================================
// A leitura de um CSV de planilha (libcsv)

// Quantas linhas ruins a mensagem diz uma a uma; das outras, só quantas são.
static constexpr size_t PROBLEMAS_DITOS = 20;

namespace {
// O que a leitura sabe enquanto a libcsv entrega campos e linhas.
struct Leitura {
  const std::function<void(const Investimento&)>* receber;
  std::vector<std::string> titulos;  // já normalizados, da primeira linha
  bool nos_titulos = true;
  int coluna_nome = -1, coluna_valor = -1;
  size_t campo = 0;         // o campo da linha em andamento
  size_t linha = 1;         // a linha do arquivo que está sendo lida
  size_t linha_do_registro = 1;  // onde começa a linha da planilha em andamento
  bool entre_registros = true;   // o último pedaço terminou uma linha da planilha
  bool terminou = false;         // o último evento foi o fim de uma linha
  bool cr_no_fim = false;        // o bloco anterior acabou num CR que terminou uma linha
  char separador = ',';          // o que a linha de títulos decidiu
  bool em_branco = true;         // nenhum campo da linha em andamento tem algo
  std::string nome, valor;
  std::vector<std::string> problemas;  // os primeiros PROBLEMAS_DITOS, cada um com a linha
  size_t linhas_ruins = 0;       // todas as linhas com um problema (um por linha)
  bool parou = false;            // um problema depois do qual nada mais é lido
};
}  // namespace

// Um título como a planilha o escreveu, comparável: sem espaços em volta,
// sem maiúsculas e sem acentos ("Valor ", "NOME", "vALOR" servem).
static std::string normalizar_titulo(std::string_view titulo) {
  size_t inicio = titulo.find_first_not_of(" \t"), fim = titulo.find_last_not_of(" \t");
  titulo = inicio == std::string_view::npos ? std::string_view() : titulo.substr(inicio, fim - inicio + 1);
  utf8proc_uint8_t* normalizado = nullptr;
  auto opcoes = static_cast<utf8proc_option_t>(UTF8PROC_STABLE | UTF8PROC_DECOMPOSE | UTF8PROC_CASEFOLD |
                                               UTF8PROC_STRIPMARK);
  utf8proc_ssize_t tamanho = utf8proc_map(reinterpret_cast<const utf8proc_uint8_t*>(titulo.data()),
                                          static_cast<utf8proc_ssize_t>(titulo.size()), &normalizado, opcoes);
  if (tamanho < 0) return std::string(titulo);  // não é UTF-8: não será nenhum dos nossos
  std::string resultado(reinterpret_cast<char*>(normalizado), static_cast<size_t>(tamanho));
  std::free(normalizado);
  return resultado;
}

// O problema da linha da planilha em andamento. A leitura segue, para que
// todas as linhas ruins sejam ditas de uma vez; com `de_vez` (aspas fora do
// lugar, um texto que não é UTF-8, os títulos), o que vem depois não pode
// ser lido como deve, e a leitura para.
static void falhar(Leitura* leitura, std::string_view coluna, const std::string& motivo, bool de_vez = false) {
  if (leitura->parou) return;
  leitura->parou = de_vez;
  ++leitura->linhas_ruins;
  if (leitura->problemas.size() >= PROBLEMAS_DITOS) return;
  std::string problema = "linha " + std::to_string(leitura->linha_do_registro);
  if (!coluna.empty()) problema.append(", coluna ").append(coluna);
  leitura->problemas.push_back(problema.append(": ").append(motivo));
}

// Os problemas numa mensagem: um só, como ele é; vários, um por linha,
// depois de quantos são.
static std::string juntar_problemas(const Leitura& leitura) {
  if (leitura.linhas_ruins == 1) return leitura.problemas.front();
  std::string mensagem = std::to_string(leitura.linhas_ruins) + " linhas com problemas" +
                         (leitura.parou ? " (a leitura parou na última):" : ":");
  for (const std::string& problema : leitura.problemas) mensagem.append("\n  ").append(problema);
  if (size_t resto = leitura.linhas_ruins - leitura.problemas.size(); resto > 0)
    mensagem.append("\n  e mais ").append(std::to_string(resto)).append(resto == 1 ? " linha" : " linhas");
  return mensagem;
}

static void receber_campo(void* texto, size_t tamanho, void* dados) {
  auto* leitura = static_cast<Leitura*>(dados);
  leitura->terminou = false;
  if (leitura->parou) return;
  std::string_view campo(static_cast<const char*>(texto), texto == nullptr ? 0 : tamanho);
  int coluna = static_cast<int>(leitura->campo++);
  // Uma planilha que grava em Latin-1 ou Windows-1252 (o "CSV" de sempre do
  // Excel) deixa os acentos em bytes que não são UTF-8: lidos assim, os
  // nomes sairiam trocados.
  if (!eh_utf8_valido(campo))
    return falhar(leitura, "", "o arquivo não está em UTF-8 (a planilha o gravou em Latin-1 ou Windows-1252?): "
                               "salve a planilha como CSV UTF-8",
                  true);
  if (!campo.empty()) leitura->em_branco = false;
  if (leitura->nos_titulos) leitura->titulos.push_back(normalizar_titulo(campo));
  else if (coluna == leitura->coluna_nome) leitura->nome.assign(campo);
  else if (coluna == leitura->coluna_valor) leitura->valor.assign(campo);
}

// A linha de títulos diz onde estão o nome e o valor; as outras colunas (o
// id, inclusive: quem importa ganha ids novos) ficam de fora.
static void ler_titulos(Leitura* leitura) {
  for (size_t i = 0; i < leitura->titulos.size(); ++i) {
    if (leitura->titulos[i] == "nome" && leitura->coluna_nome < 0) leitura->coluna_nome = static_cast<int>(i);
    if (leitura->titulos[i] == "valor" && leitura->coluna_valor < 0) leitura->coluna_valor = static_cast<int>(i);
  }
  if (leitura->coluna_nome < 0 || leitura->coluna_valor < 0)
    falhar(leitura, "", std::string("a linha de títulos não tem a coluna ") + (leitura->coluna_nome < 0 ? "nome" : "valor") +
                            " (os títulos são a primeira linha, por exemplo id;nome;valor)",
           true);
  leitura->nos_titulos = false;
}

static void receber_linha(int, void* dados) {
  auto* leitura = static_cast<Leitura*>(dados);
  size_t campos = leitura->campo;
  bool em_branco = leitura->em_branco;
  leitura->campo = 0;
  leitura->em_branco = true;
  leitura->terminou = true;
  if (leitura->parou) return;
  if (leitura->nos_titulos) return ler_titulos(leitura);
  if (em_branco) return;  // ";;": a linha que ficou em branco na planilha, com as colunas dela
  if (campos != leitura->titulos.size()) {
    const char* dica = leitura->separador == ',' ? " (um separador a mais num nome ou num valor sem aspas?)"
                                                 : " (um separador a mais num nome sem aspas?)";
    falhar(leitura, "", "a linha tem " + std::to_string(campos) + " colunas, e os títulos " +
                            std::to_string(leitura->titulos.size()) + (campos > leitura->titulos.size() ? dica : ""));
    return;
  }
  Investimento investimento;
  if (leitura->nome.starts_with('\'') && seria_formula(std::string_view(leitura->nome).substr(1)))
    leitura->nome.erase(0, 1);
  if (leitura->nome.empty()) return falhar(leitura, "nome", "o nome está vazio");
  if (leitura->nome.size() > MAIOR_NOME_NOVO)
    return falhar(leitura, "nome", "o nome tem " + std::to_string(leitura->nome.size()) + " bytes, e o maior aceito tem " +
                                       std::to_string(MAIOR_NOME_NOVO));
  std::string motivo;
  if (!converter_valor_da_planilha(leitura->valor, &investimento.valor, &motivo))
    return falhar(leitura, "valor", motivo);
  // Depois de uma linha ruim, nada vai ser importado: as outras só são
  // conferidas.
  if (leitura->linhas_ruins > 0) return;
  investimento.nome = std::move(leitura->nome);
  (*leitura->receber)(investimento);
  leitura->nome.clear();
}

static int nenhum_espaco(unsigned char) { return 0; }

static std::string descrever_erro_do_csv(int codigo) {
  switch (codigo) {
    case CSV_EPARSE:
      return "aspas fora do lugar: um campo com aspas tem de estar todo entre aspas, com cada aspa de dentro "
             "dobrada, e toda aspa aberta tem de se fechar";
    case CSV_ENOMEM: return "memória insuficiente";
    default: return "um campo grande demais";
  }
}

// Uma linha sem aspas, inteira e entre duas linhas da planilha: os campos
// são o que há entre os separadores, e a libcsv, que anda byte a byte (um
// quarto do tempo de importar um milhão de linhas), não é preciso. O
// resultado é o mesmo que ela daria: as mesmas chamadas, na mesma ordem.
static bool separar_linha_simples(std::string_view conteudo, char separador, Leitura* leitura) {
  if (conteudo.find('"') != std::string_view::npos) return false;
  if (conteudo.empty()) return true;  // uma linha em branco não é uma linha da planilha
  for (size_t inicio = 0;;) {
    size_t fim = conteudo.find(separador, inicio);
    std::string_view campo = conteudo.substr(inicio, fim == std::string_view::npos ? std::string_view::npos : fim - inicio);
    receber_campo(const_cast<char*>(campo.data()), campo.size(), leitura);
    if (fim == std::string_view::npos) break;
    inicio = fim + 1;
  }
  receber_linha('\n', leitura);
  return true;
}

// A linha de títulos decide o separador: ';' se ela tem algum, senão TAB
// (o "texto separado por tabulações" das planilhas) se ela tem algum, senão
// ','.
static char decidir_separador(std::string_view comeco) {
  std::string_view titulos = comeco.substr(0, comeco.find_first_of("\r\n"));
  if (titulos.find(';') != std::string_view::npos) return ';';
  return titulos.find('\t') != std::string_view::npos ? '\t' : ',';
}

// Um pedaço do arquivo: uma linha com os `terminador` bytes que a terminam
// (CR, LF ou CR LF), ou, com 0, o começo de uma linha que segue no próximo
// bloco. A libcsv não diz onde está, e as mensagens dizem a linha em que
// começa a linha da planilha (que pode ocupar várias do arquivo, com uma
// quebra dentro de aspas). Uma linha em branco entre duas não começa nada.
static void ler_pedaco_do_csv(csv_parser* analisador, std::string_view pedaco, size_t terminador, char separador,
                              Leitura* leitura) {
  std::string_view conteudo = pedaco.substr(0, pedaco.size() - terminador);
  if (leitura->entre_registros) leitura->linha_do_registro = leitura->linha;
  if (leitura->entre_registros && terminador > 0 && separar_linha_simples(conteudo, separador, leitura)) return;
  leitura->terminou = false;
  if (csv_parse(analisador, pedaco.data(), pedaco.size(), receber_campo, receber_linha, leitura) != pedaco.size())
    falhar(leitura, "", descrever_erro_do_csv(csv_error(analisador)), true);
  if (!conteudo.empty()) leitura->entre_registros = leitura->terminou;
}

// Um bloco lido, linha a linha. CR sozinho, LF e CR LF terminam uma linha
// cada, como a libcsv os separa (as planilhas antigas do Mac gravam só CR);
// um CR LF partido entre dois blocos conta uma vez.
static void ler_bloco_do_csv(csv_parser* analisador, std::string_view bloco, char separador, Leitura* leitura) {
  size_t inicio = 0;
  if (leitura->cr_no_fim && bloco.starts_with('\n')) {
    ler_pedaco_do_csv(analisador, bloco.substr(0, 1), 1, separador, leitura);  // a linha já foi contada no CR
    inicio = 1;
  }
  leitura->cr_no_fim = false;
  // Duas buscas de um byte (memchr), cada uma refeita só quando a linha
  // passa do que ela achou, em vez de find_first_of, que chama o memchr uma
  // vez por byte.
  size_t proximo_lf = bloco.find('\n', inicio), proximo_cr = bloco.find('\r', inicio);
  while (inicio < bloco.size() && !leitura->parou) {
    if (proximo_lf < inicio) proximo_lf = bloco.find('\n', inicio);
    if (proximo_cr < inicio) proximo_cr = bloco.find('\r', inicio);
    size_t fim = std::min(proximo_lf, proximo_cr), terminador = 0;
    if (fim == std::string_view::npos) fim = bloco.size();
    else terminador = bloco.substr(fim, 2) == "\r\n" ? 2 : 1;
    ler_pedaco_do_csv(analisador, bloco.substr(inicio, fim + terminador - inicio), terminador, separador, leitura);
    if (terminador > 0) ++leitura->linha;
    inicio = fim + terminador;
    leitura->cr_no_fim = terminador == 1 && inicio == bloco.size() && bloco[fim] == '\r';
  }
}

bool ler_csv(const LerCsv& ler, const std::function<void(const Investimento&)>& receber, std::string* erro) {
  Leitura leitura;
  leitura.receber = &receber;
  csv_parser analisador;
  if (csv_init(&analisador, CSV_STRICT | CSV_STRICT_FINI) != 0) {
    *erro = "memória insuficiente";
    return false;
  }
  csv_set_space_func(&analisador, nenhum_espaco);  // espaços em volta de um nome são do nome
  std::string bloco(1 << 16, '\0');
  bool comeco = true, falhou = false;
  char separador = ',';
  for (;;) {
    ptrdiff_t lidos = ler(bloco.data(), bloco.size(), erro);
    if (lidos < 0) {
      falhou = true;
      break;
    }
    if (lidos == 0) break;
    std::string_view resto(bloco.data(), static_cast<size_t>(lidos));
    if (comeco) {
      if (resto.starts_with(MARCA_DE_ORDEM)) resto.remove_prefix(MARCA_DE_ORDEM.size());
      separador = decidir_separador(resto);
      leitura.separador = separador;
      csv_set_delim(&analisador, static_cast<unsigned char>(separador));
      comeco = false;
    }
    ler_bloco_do_csv(&analisador, resto, separador, &leitura);
    if (leitura.parou) break;
  }
  if (!falhou && !leitura.parou && csv_fini(&analisador, receber_campo, receber_linha, &leitura) != 0)
    falhar(&leitura, "", descrever_erro_do_csv(csv_error(&analisador)), true);
  csv_free(&analisador);
  if (falhou) return false;
  if (leitura.linhas_ruins == 0 && leitura.nos_titulos) {
    *erro = "o arquivo está vazio: falta a linha de títulos";
    return false;
  }
  *erro = leitura.linhas_ruins == 0 ? "" : juntar_problemas(leitura);
  return leitura.linhas_ruins == 0;
}
