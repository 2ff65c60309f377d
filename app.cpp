// COFRALI: o gerenciador de investimentos.
//
// O arquivo se lê de cima para baixo: o texto (UTF-8, escapes, números
// digitados), a tabela, a conversa com o usuário, as telas, as ações do menu,
// a música de fundo e, por último, o laço do programa. O arquivo de dados
// está em app_arquivo.cpp e a forma escrita dele em app_json.cpp.
#include "app.h"

#include "app_sistema.h"
#include "utilidades.h"

#include <utf8proc.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <new>
#include <optional>
#include <cstring>
#include <thread>

#include <signal.h>
#include <unistd.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#ifdef _WIN32
#include <windows.h>
#include <io.h>
#include <mmsystem.h>
#else
#include <alsa/asoundlib.h>
#include <dlfcn.h>
#include <sndfile.h>
#endif

// ===========================================================================
// Texto
//
// Todo texto do programa é UTF-8. Os nomes vindos do arquivo já foram
// validados pelo leitor de JSON e as linhas digitadas são validadas ao serem
// lidas; ainda assim as funções daqui não confiam nisso: um byte inválido
// vira um escape \xhh em vez de seguir para o terminal.

int32_t decodificar_caractere(std::string_view texto, size_t* pos) {
  utf8proc_int32_t caractere;
  auto tamanho = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(texto.data() + *pos),
                                  static_cast<utf8proc_ssize_t>(texto.size() - *pos), &caractere);
  if (tamanho <= 0) {
    ++*pos;
    return -1;
  }
  *pos += static_cast<size_t>(tamanho);
  return caractere;
}

size_t achar_utf8_invalido(std::string_view texto) {
  for (size_t pos = 0; pos < texto.size();) {
    size_t inicio = pos;
    if (static_cast<unsigned char>(texto[pos]) < 0x80) ++pos;
    else if (decodificar_caractere(texto, &pos) < 0) return inicio;
  }
  return texto.size();
}

static bool eh_utf8_valido(std::string_view texto) { return achar_utf8_invalido(texto) == texto.size(); }

// Não imprimíveis são os controles, formatos, substitutos, uso privado, não
// atribuídos e os separadores (menos o espaço ASCII): nenhum deles pode chegar
// cru ao terminal.
static bool eh_imprimivel(int32_t caractere) {
  if (caractere >= 0x20 && caractere < 0x7f) return true;
  switch (utf8proc_category(caractere)) {
    case UTF8PROC_CATEGORY_CC:
    case UTF8PROC_CATEGORY_CF:
    case UTF8PROC_CATEGORY_CS:
    case UTF8PROC_CATEGORY_CO:
    case UTF8PROC_CATEGORY_CN:
    case UTF8PROC_CATEGORY_ZL:
    case UTF8PROC_CATEGORY_ZP:
    case UTF8PROC_CATEGORY_ZS:
      return false;
    default:
      return true;
  }
}

void acrescentar_hexadecimal(std::string* saida, uint32_t numero, int digitos) {
  static constexpr char HEX[] = "0123456789abcdef";
  for (int i = digitos - 1; i >= 0; --i) saida->push_back(HEX[(numero >> (4 * i)) & 0xf]);
}

static void acrescentar_escape(std::string* saida, uint32_t caractere) {
  if (caractere <= 0xff) {
    saida->append("\\x");
    acrescentar_hexadecimal(saida, caractere, 2);
  } else if (caractere <= 0xffff) {
    saida->append("\\u");
    acrescentar_hexadecimal(saida, caractere, 4);
  } else {
    saida->append("\\U");
    acrescentar_hexadecimal(saida, caractere, 8);
  }
}

// Quantos bytes tem o caractere em texto[pos] se ele é dos comuns, que
// ocupam uma coluna e nunca ganham escape: o ASCII imprimível e U+00C0 a
// U+00FF (as letras acentuadas do português, × e ÷). 0 para qualquer outro.
static inline size_t medir_comum(std::string_view texto, size_t pos) {
  unsigned char c = static_cast<unsigned char>(texto[pos]);
  if (c >= 0x20 && c < 0x7f) return 1;
  if (c == 0xc3 && pos + 1 < texto.size() && (static_cast<unsigned char>(texto[pos + 1]) & 0xc0) == 0x80) return 2;
  return 0;
}

#if defined(__SSE2__)
// Os bits ligados de um número de 16 bits. Sem pedir a instrução popcnt,
// que nem todo x86-64 tem, o compilador chamaria uma função da libgcc.
static inline size_t contar_bits_16(unsigned x) {
  x = x - ((x >> 1) & 0x5555);
  x = (x & 0x3333) + ((x >> 2) & 0x3333);
  x = (x + (x >> 4)) & 0x0f0f;
  return (x + (x >> 8)) & 0x1f;
}

// Os dezesseis bytes a partir de p, ou os `resta` que houver, com zeros depois
// (o zero não é comum e encerra o trecho). Quase todo nome é mais curto que
// um bloco: copiar o fim para um vetor na pilha e carregar o vetor de uma vez
// fazia o processador esperar a cópia, a cada nome; aqui o fim vem em duas
// cargas que se sobrepõem.
static inline __m128i carregar_ate_16(const char* p, size_t resta) {
  if (resta >= 16) return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  uint64_t baixo = 0, alto = 0;
  if (resta >= 8) {
    std::memcpy(&baixo, p, 8);
    if (resta > 8) {
      std::memcpy(&alto, p + resta - 8, 8);
      alto >>= 8 * (16 - resta);
    }
  } else if (resta >= 4) {
    uint32_t comeco, fim;
    std::memcpy(&comeco, p, 4);
    std::memcpy(&fim, p + resta - 4, 4);
    baixo = comeco | uint64_t{fim} << (8 * (resta - 4));  // os bytes do meio vêm iguais das duas
  } else {
    for (size_t i = 0; i < resta; ++i) baixo |= uint64_t{static_cast<unsigned char>(p[i])} << (8 * i);
  }
  return _mm_set_epi64x(static_cast<long long>(alto), static_cast<long long>(baixo));
}
#endif

// Onde termina o trecho de caracteres comuns que começa em pos (sem a
// `aspas` nem, com aspas, a barra invertida, que ganham escape); soma a
// *largura uma coluna por caractere. É o laço mais quente da listagem de
// todos: com SSE2 vai de dezesseis em dezesseis bytes.
static size_t pular_comuns(std::string_view texto, size_t pos, char aspas, size_t* largura) {
#if defined(__SSE2__)
  while (pos < texto.size()) {
    size_t resta = texto.size() - pos;
    __m128i bloco = carregar_ate_16(texto.data() + pos, resta);
    // Com sinal, os bytes de 0x80 para cima são negativos e ficam fora do ASCII.
    __m128i ascii = _mm_and_si128(_mm_cmpgt_epi8(bloco, _mm_set1_epi8(0x1f)), _mm_cmplt_epi8(bloco, _mm_set1_epi8(0x7f)));
    if (aspas != 0)
      ascii = _mm_andnot_si128(_mm_or_si128(_mm_cmpeq_epi8(bloco, _mm_set1_epi8('\\')),
                                            _mm_cmpeq_epi8(bloco, _mm_set1_epi8(aspas))), ascii);
    auto marcas = [](__m128i m) { return static_cast<unsigned>(_mm_movemask_epi8(m)); };
    unsigned a = marcas(ascii), c3 = marcas(_mm_cmpeq_epi8(bloco, _mm_set1_epi8(static_cast<char>(0xc3))));
    unsigned seguinte = marcas(_mm_cmpeq_epi8(_mm_and_si128(bloco, _mm_set1_epi8(static_cast<char>(0xc0))),
                                              _mm_set1_epi8(static_cast<char>(0x80))));
    // Um 0xc3 só é comum com um byte de continuação logo depois, e vice-versa.
    unsigned comuns = a | (c3 & (seguinte >> 1)) | (seguinte & (c3 << 1));
    unsigned trecho = static_cast<unsigned>(__builtin_ctz(~comuns));  // até 16
    *largura += contar_bits_16((a | c3) & ((1u << trecho) - 1));
    pos += trecho;
    // Um par cortado no fim do bloco fica para o próximo.
    bool par_cortado = trecho == 15 && (c3 >> 15) != 0 && resta > 16;
    if (trecho < 16 && !par_cortado) return pos;
  }
  return pos;
#else
  for (size_t tamanho; pos < texto.size() && (tamanho = medir_comum(texto, pos)) > 0 &&
                       (aspas == 0 || (texto[pos] != '\\' && texto[pos] != aspas));
       ++*largura)
    pos += tamanho;
  return pos;
#endif
}

// Escreve o texto com escapes para o que não é imprimível. Com `aspas` (' ou
// "), o texto vai entre elas: a barra invertida é dobrada e a própria aspa
// ganha uma barra. Sem aspas (0) só os não imprimíveis mudam. Devolve a
// largura no terminal do que escreveu, contada de passagem: a tabela precisa
// dela para cada nome, e medir de novo o texto escapado custava outra volta.
static size_t acrescentar_escapado(std::string* saida, std::string_view texto, char aspas) {
  size_t largura = 0;
  for (size_t pos = 0; pos < texto.size();) {
    // O ASCII imprimível e as letras acentuadas mais comuns, quase todo nome,
    // vão de uma vez, sem decodificar; cada um ocupa uma coluna.
    size_t comum = pular_comuns(texto, pos, aspas, &largura);
    saida->append(texto.substr(pos, comum - pos));
    pos = comum;
    if (pos == texto.size()) break;
    size_t inicio = pos, antes = saida->size();
    int32_t caractere = decodificar_caractere(texto, &pos);
    if (caractere < 0) {
      acrescentar_escape(saida, static_cast<unsigned char>(texto[inicio]));
    } else if (aspas != 0 && (caractere == '\\' || caractere == aspas)) {
      saida->push_back('\\');
      saida->push_back(static_cast<char>(caractere));
    } else if (caractere == '\t') {
      saida->append("\\t");
    } else if (caractere == '\n') {
      saida->append("\\n");
    } else if (caractere == '\r') {
      saida->append("\\r");
    } else if (!eh_imprimivel(caractere)) {
      acrescentar_escape(saida, static_cast<uint32_t>(caractere));
    } else {
      saida->append(texto.substr(inicio, pos - inicio));
      largura += static_cast<size_t>(std::max(0, utf8proc_charwidth(caractere)));
      continue;
    }
    largura += saida->size() - antes;  // um escape é ASCII: uma coluna por byte
  }
  return largura;
}

std::string citar_texto(std::string_view texto) {
  // Aspas duplas só quando evitam escapar um apóstrofo sem criar outro escape.
  bool tem_apostrofo = texto.find('\'') != std::string_view::npos;
  bool tem_aspas = texto.find('"') != std::string_view::npos;
  char aspas = tem_apostrofo && !tem_aspas ? '"' : '\'';
  std::string saida(1, aspas);
  acrescentar_escapado(&saida, texto, aspas);
  saida.push_back(aspas);
  return saida;
}

std::string escapar_nao_imprimiveis(std::string_view texto) {
  std::string saida;
  acrescentar_escapado(&saida, texto, 0);
  return saida;
}

size_t medir_largura(std::string_view texto) {
  size_t largura = 0;
  // Os comuns contam uma coluna cada, sem consultar tabela; o resto, a dele.
  for (size_t pos = pular_comuns(texto, 0, 0, &largura); pos < texto.size();
       pos = pular_comuns(texto, pos, 0, &largura)) {
    int32_t caractere = decodificar_caractere(texto, &pos);
    largura += caractere < 0 ? 1 : static_cast<size_t>(std::max(0, utf8proc_charwidth(caractere)));
  }
  return largura;
}

std::string formatar_investimento(const Investimento& investimento) {
  return "{'id': " + std::to_string(investimento.id) + ", 'nome': " + citar_texto(investimento.nome) +
         ", 'valor': " + std::to_string(investimento.valor) + "}";
}

// Texto digitado dentro de uma mensagem de erro: citado e, se for enorme,
// cortado, para que uma linha de megabytes não inunde o terminal.
static std::string resumir_digitado(std::string_view texto) {
  constexpr size_t LIMITE = 60;
  if (texto.size() <= LIMITE) return citar_texto(texto);
  size_t corte = LIMITE;
  while (corte > 0 && (static_cast<unsigned char>(texto[corte]) & 0xc0) == 0x80) --corte;
  return citar_texto(texto.substr(0, corte)) + "… (" + std::to_string(texto.size()) + " bytes)";
}

// ---------------------------------------------------------------------------
// Números digitados

static bool eh_espaco(int32_t caractere) {
  if (caractere == ' ' || (caractere >= '\t' && caractere <= '\r')) return true;
  return caractere > 0x7f && utf8proc_category(caractere) == UTF8PROC_CATEGORY_ZS;
}

// O texto sem os espaços (ASCII ou separadores Unicode) das duas pontas.
static std::string_view aparar_espacos(std::string_view texto) {
  size_t inicio = texto.size(), fim = 0;
  for (size_t pos = 0; pos < texto.size();) {
    size_t antes = pos;
    if (eh_espaco(decodificar_caractere(texto, &pos))) continue;
    inicio = std::min(inicio, antes);
    fim = pos;
  }
  return inicio < fim ? texto.substr(inicio, fim - inicio) : std::string_view();
}

Conversao converter_inteiro(std::string_view texto, int64_t* valor) {
  std::string_view numero = aparar_espacos(texto);
  bool negativo = !numero.empty() && numero[0] == '-';
  if (!numero.empty() && (numero[0] == '-' || numero[0] == '+')) numero.remove_prefix(1);
  if (numero.empty()) return Conversao::nao_e_inteiro;

  // Um '_' só vale entre dois algarismos; começar com '_' no "anterior" barra
  // o sublinhado inicial. Depois de estourar, o resto ainda é verificado,
  // para que "99999999999999999999x" seja "não é inteiro", não "grande demais".
  uint64_t absoluto = 0;
  bool estourou = false;
  char anterior = '_';
  for (char c : numero) {
    if (c == '_') {
      if (anterior == '_') return Conversao::nao_e_inteiro;
    } else if (c >= '0' && c <= '9') {
      uint64_t digito = static_cast<uint64_t>(c - '0');
      if (absoluto > (UINT64_MAX - digito) / 10) estourou = true;
      else absoluto = absoluto * 10 + digito;
    } else {
      return Conversao::nao_e_inteiro;
    }
    anterior = c;
  }
  if (anterior == '_') return Conversao::nao_e_inteiro;

  uint64_t limite = negativo ? uint64_t{1} << 63 : (uint64_t{1} << 63) - 1;
  if (estourou || absoluto > limite) return Conversao::fora_do_intervalo;
  *valor = negativo ? static_cast<int64_t>(0 - absoluto) : static_cast<int64_t>(absoluto);
  return Conversao::ok;
}

// Converte uma linha digitada; se ela não serve, explica em *erro o que foi
// digitado e o que se esperava.
static bool converter_digitado(std::string_view texto, int64_t* valor, std::string* erro) {
  switch (converter_inteiro(texto, valor)) {
    case Conversao::ok:
      return true;
    case Conversao::nao_e_inteiro:
      *erro = resumir_digitado(texto) +
              " não é um número inteiro: digite só algarismos, com sinal opcional (por exemplo 1500 ou -20)";
      return false;
    case Conversao::fora_do_intervalo:
      *erro = resumir_digitado(texto) +
              " está fora do intervalo aceito, de -9223372036854775808 a 9223372036854775807";
      return false;
  }
  return false;
}


// ===========================================================================
// Tabela
//
// Estilo simples: títulos, traços sob cada título e uma linha por registro,
// duas colunas de espaço entre as colunas. A tabela é medida antes de ser
// escrita, linha a linha, para que uma lista de um milhão de registros possa
// ser medida numa passada pelo arquivo e escrita na seguinte, sem existir
// inteira em memória.

Tabela comecar_tabela(std::vector<std::string> titulos, std::vector<bool> numerica) {
  Tabela tabela{std::move(titulos), std::move(numerica), {}};
  for (const std::string& titulo : tabela.titulos) tabela.larguras.push_back(medir_largura(titulo) + 2);
  return tabela;
}

void medir_linha(Tabela* tabela, std::span<const Celula> celulas) {
  for (size_t coluna = 0; coluna < celulas.size(); ++coluna)
    tabela->larguras[coluna] = std::max(tabela->larguras[coluna], celulas[coluna].largura);
}

void escrever_linha(const Tabela& tabela, std::span<const Celula> celulas, std::string* saida) {
  // A linha entra na saída de uma vez, já cheia de espaços, e só os textos
  // são copiados por cima: numa listagem de um milhão de linhas, uma chamada
  // por pedaço (folga, texto, separador) custava mais que o resto.
  size_t comeco = saida->size(), tamanho = 1;
  for (size_t coluna = 0; coluna < celulas.size(); ++coluna)
    tamanho += (coluna > 0 ? 2 : 0) + std::max(tabela.larguras[coluna], celulas[coluna].largura) -
               celulas[coluna].largura + celulas[coluna].texto.size();
  saida->resize(comeco + tamanho, ' ');
  char* p = saida->data() + comeco;
  for (size_t coluna = 0; coluna < celulas.size(); ++coluna) {
    if (coluna > 0) p += 2;
    const Celula& celula = celulas[coluna];
    size_t folga = std::max(tabela.larguras[coluna], celula.largura) - celula.largura;
    if (tabela.numerica[coluna]) p += folga;
    std::memcpy(p, celula.texto.data(), celula.texto.size());
    p += celula.texto.size();
    if (!tabela.numerica[coluna]) p += folga;
  }
  *p = '\n';
}

// Textos que já estão prontos para a tabela, como os títulos: só falta medi-los.
static std::vector<Celula> medir_celulas(const std::vector<std::string>& textos) {
  std::vector<Celula> celulas;
  for (const std::string& texto : textos) celulas.push_back({texto, medir_largura(texto)});
  return celulas;
}

void escrever_cabecalho(const Tabela& tabela, std::string* saida) {
  escrever_linha(tabela, medir_celulas(tabela.titulos), saida);
  std::vector<std::string> tracos;
  for (size_t largura : tabela.larguras) tracos.emplace_back(largura, '-');
  escrever_linha(tabela, medir_celulas(tracos), saida);
}

std::string formatar_tabela(std::vector<std::string> titulos, std::vector<bool> numerica,
                            const std::vector<std::vector<std::string>>& linhas) {
  Tabela tabela = comecar_tabela(std::move(titulos), std::move(numerica));
  for (const auto& linha : linhas) medir_linha(&tabela, medir_celulas(linha));
  std::string saida;
  escrever_cabecalho(tabela, &saida);
  for (const auto& linha : linhas) escrever_linha(tabela, medir_celulas(linha), &saida);
  return saida;
}

// ===========================================================================
// Conversa com o usuário
//
// Um ramo do menu faz sempre todas as suas perguntas, na ordem, aconteça o
// que acontecer no meio: assim a linha seguinte de quem digita (ou de um
// script) cai sempre no prompt a que se destina, nunca no menu. Só depois da
// última pergunta o ramo desiste, se alguma linha não serviu.

// Escreve o prompt e lê a resposta. Devolve false no fim da entrada (ou se a
// saída padrão falhou: não há com quem conversar). Uma linha que não é UTF-8
// válido ou que não coube na memória não entra no programa: ela fica vazia e
// o primeiro problema da conversa vai para *problema.
static bool perguntar(std::string_view prompt, std::string* resposta, std::string* problema) {
  escrever(prompt);
  if (!descarregar_saida()) return false;
  switch (ler_linha(resposta)) {
    case LeituraDeLinha::fim: return false;
    case LeituraDeLinha::grande_demais:
      if (problema->empty())
        *problema = "a linha digitada é grande demais para a memória disponível e foi descartada; nada foi alterado";
      return true;
    case LeituraDeLinha::linha: break;
  }
  if (!eh_utf8_valido(*resposta)) {
    resposta->clear();
    if (problema->empty()) *problema = "a linha digitada não é texto UTF-8 válido; nada foi alterado";
  }
  return true;
}

// ===========================================================================
// Telas

static std::string formatar_inteiro_128(__int128 numero) {
  unsigned __int128 absoluto = numero < 0 ? -static_cast<unsigned __int128>(numero) : numero;
  std::string algarismos;
  do {
    algarismos.push_back(static_cast<char>('0' + static_cast<int>(absoluto % 10)));
    absoluto /= 10;
  } while (absoluto != 0);
  if (numero < 0) algarismos.push_back('-');
  return std::string(algarismos.rbegin(), algarismos.rend());
}

void exibir_investimento_total(__int128 total) {
  verde("O total investido até o momento foi de: R$" + formatar_inteiro_128(total));
}

static Tabela tabela_de_investimentos() { return comecar_tabela({"id", "nome", "valor"}, {true, false, true}); }

// Os textos de uma linha da tabela, reaproveitados de uma linha para a
// outra: um milhão de linhas não pedem memória nova a cada uma.
namespace {
struct TextosDaLinha {
  std::array<char, 20> id, valor;  // "-9223372036854775808" tem 20
  std::string nome;
};
}  // namespace

static std::string_view escrever_numero(std::array<char, 20>* destino, int64_t numero) {
  char* fim = std::to_chars(destino->data(), destino->data() + destino->size(), numero).ptr;
  return {destino->data(), static_cast<size_t>(fim - destino->data())};
}

// As células de um investimento, que apontam para *textos.
static std::array<Celula, 3> montar_celulas(const Investimento& investimento, TextosDaLinha* textos) {
  std::string_view id = escrever_numero(&textos->id, investimento.id);
  std::string_view valor = escrever_numero(&textos->valor, investimento.valor);
  textos->nome.clear();
  size_t largura_do_nome = acrescentar_escapado(&textos->nome, investimento.nome, 0);
  return {Celula{id, id.size()}, Celula{textos->nome, largura_do_nome}, Celula{valor, valor.size()}};
}

size_t medir_nome_escapado(std::string_view nome, std::string* rascunho) {
  size_t largura = 0;
  if (pular_comuns(nome, 0, 0, &largura) == nome.size()) return largura;
  rascunho->clear();
  return acrescentar_escapado(rascunho, nome, 0);
}

// Só as larguras das células, para a passada que mede as colunas.
static std::array<Celula, 3> medir_investimento(const Investimento& investimento, TextosDaLinha* textos) {
  return {Celula{{}, escrever_numero(&textos->id, investimento.id).size()},
          Celula{{}, medir_nome_escapado(investimento.nome, &textos->nome)},
          Celula{{}, escrever_numero(&textos->valor, investimento.valor).size()}};
}

// A tela inicial: o total e a tabela dos cinco primeiros. As duas saem de uma
// leitura só: lidas uma logo depois da outra, sem nada entre elas, mostrariam
// o mesmo que esta mostra se ninguém mudasse o arquivo naquele instante, e um
// arquivo grande custa uma passada em vez de duas.
Status exibir_inicio(std::string* erro) {
  // 128 bits: a soma de valores de 64 bits não dá a volta.
  __int128 total = 0;
  std::vector<Investimento> primeiros;
  auto visitar = [&](const Investimento& investimento) {
    total += investimento.valor;
    if (primeiros.size() < 5) primeiros.push_back(investimento);
  };
  if (!percorrer_investimentos(visitar, erro)) return Status::erro;
  exibir_investimento_total(total);
  Tabela tabela = tabela_de_investimentos();
  TextosDaLinha textos;
  for (const Investimento& investimento : primeiros) medir_linha(&tabela, medir_investimento(investimento, &textos));
  std::string saida;
  escrever_cabecalho(tabela, &saida);
  for (const Investimento& investimento : primeiros)
    escrever_linha(tabela, montar_celulas(investimento, &textos), &saida);
  escrever(saida);
  return Status::ok;
}

// Todos os registros: uma passada pelo arquivo mede as colunas, a seguinte
// escreve as linhas, aos pedaços.
Status listar_investimentos(std::string* erro) {
  Tabela tabela = tabela_de_investimentos();
  TextosDaLinha textos;
  std::string saida;
  bool cabecalho = false;
  auto medir = [&](const Investimento& investimento) { medir_linha(&tabela, medir_investimento(investimento, &textos)); };
  auto escrever_uma = [&](const Investimento& investimento) {
    if (!cabecalho) escrever_cabecalho(tabela, &saida);
    cabecalho = true;
    escrever_linha(tabela, montar_celulas(investimento, &textos), &saida);
    if (saida.size() < (1 << 16)) return;
    escrever(saida);
    saida.clear();
  };
  if (!percorrer_investimentos_duas_vezes(medir, escrever_uma, erro)) return Status::erro;
  if (!cabecalho) escrever_cabecalho(tabela, &saida);
  escrever(saida);
  return Status::ok;
}

Status apresentar_menu(std::string* escolha, std::string* erro) {
  separar_por_linha();
  verde("1 - Listar todos investimentos");
  amarelo("2 - Editar investimento existente");
  vermelho("3 - Excluir um investimento");
  verde("4 - Criar investimento");
  std::string problema;
  if (!perguntar("Digite uma opção: ", escolha, &problema)) return Status::fim_da_entrada;
  separar_por_linha();
  if (problema.empty()) return Status::ok;
  *erro = problema;
  return Status::erro;
}

// ===========================================================================
// Ações que mudam os investimentos
//
// Cada ação lê o que precisa, monta a sua mudança, entrega-a ao arquivo de
// dados (que a aplica ao conteúdo que estiver lá na hora de gravar) e só
// então confirma na tela. Um arquivo com o mesmo id em vários registros
// (editado à mão) ganha uma gravação e uma confirmação para cada um.

// O id digitado, convertido só quando há um registro com que compará-lo.
namespace {
struct IdDigitado {
  std::string_view texto;
  std::optional<int64_t> numero;
};
}  // namespace

// Diz se o registro tem o id digitado; false com *erro se o texto não é um
// número inteiro.
static bool tem_o_id(IdDigitado* digitado, const Investimento& investimento, bool* igual, std::string* erro) {
  if (!digitado->numero) {
    int64_t numero;
    if (!converter_digitado(digitado->texto, &numero, erro)) return false;
    digitado->numero = numero;
  }
  *igual = investimento.id == *digitado->numero;
  return true;
}

// Quando nenhum registro tem o id: um script que pediu a mudança precisa
// saber que ela não aconteceu.
// Numa lista vazia o id não chegou a ser convertido: um número aparece como
// número, o resto como foi digitado.
static std::string nenhum_com_o_id(const IdDigitado& digitado) {
  int64_t numero;
  bool e_numero = digitado.numero || converter_inteiro(digitado.texto, &numero) == Conversao::ok;
  if (digitado.numero) numero = *digitado.numero;
  return "nenhum investimento tem o id " + (e_numero ? std::to_string(numero) : resumir_digitado(digitado.texto)) +
         "; nada foi alterado";
}

// A edição a partir do id digitado; `problema` é o que já não serviu na linha
// do id, dito só depois das outras perguntas.
static Status editar(std::string_view investimento_id, std::string problema, std::string* erro) {
  // A lista é lida aqui, entre o id e o novo nome, para que um arquivo ruim
  // apareça logo; a mudança, porém, vale para o arquivo como ele estiver.
  std::string erro_de_leitura, novo_nome, novo_valor;
  bool lido = percorrer_investimentos([](const Investimento&) {}, &erro_de_leitura);
  if (!perguntar("Digite o novo nome: ", &novo_nome, &problema) ||
      !perguntar("Digite o novo valor: ", &novo_valor, &problema))
    return Status::fim_da_entrada;
  if (!lido || !problema.empty()) {
    *erro = problema.empty() ? erro_de_leitura : problema;
    return Status::erro;
  }

  // A vez-ésima ocorrência do id muda na vez-ésima gravação; as anteriores
  // já mudaram nas gravações de antes.
  IdDigitado digitado{investimento_id, {}};
  Investimento alterado;
  size_t achados = 0, vez = 1;
  Mudanca mudanca;
  mudanca.recomecar = [&] { achados = 0; };
  mudanca.mudar = [&](const Investimento& atual, Investimento* novo, std::string* erro_da_mudanca) {
    bool igual;
    if (!tem_o_id(&digitado, atual, &igual, erro_da_mudanca)) return Efeito::falhar;
    if (!igual || ++achados != vez) return Efeito::manter;
    *novo = atual;
    if (!novo_nome.empty()) novo->nome = novo_nome;
    if (!novo_valor.empty() && !converter_digitado(novo_valor, &novo->valor, erro_da_mudanca))
      return Efeito::falhar;
    alterado = *novo;
    return Efeito::alterar;
  };
  for (;; ++vez) {
    Gravacao gravacao = gravar_mudanca(mudanca, erro);
    if (gravacao == Gravacao::erro) return Status::erro;
    if (gravacao == Gravacao::sem_mudanca && vez == 1) {
      *erro = nenhum_com_o_id(digitado);
      return Status::erro;
    }
    if (gravacao == Gravacao::sem_mudanca) return Status::ok;  // outra cópia tirou as ocorrências seguintes
    escrever(formatar_investimento(alterado) + "\n");
    if (achados == vez) return Status::ok;  // não há outra ocorrência
  }
}

Status editar_investimento_existente(std::string_view investimento_id, std::string* erro) {
  return editar(investimento_id, "", erro);
}

Status excluir_investimento(std::string_view investimento_id, std::string* erro) {
  IdDigitado digitado{investimento_id, {}};
  Investimento removido;
  bool tirou = false, ha_outro = false;
  Mudanca mudanca;
  mudanca.recomecar = [&] { tirou = ha_outro = false; };
  mudanca.mudar = [&](const Investimento& atual, Investimento*, std::string* erro_da_mudanca) {
    bool igual;
    if (!tem_o_id(&digitado, atual, &igual, erro_da_mudanca)) return Efeito::falhar;
    if (!igual) return Efeito::manter;
    if (tirou) {
      ha_outro = true;
      return Efeito::manter;
    }
    tirou = true;
    removido = atual;
    return Efeito::tirar;
  };
  // Cada gravação tira a primeira ocorrência do id que ainda está no arquivo.
  bool primeira = true;
  do {
    Gravacao gravacao = gravar_mudanca(mudanca, erro);
    if (gravacao == Gravacao::erro) return Status::erro;
    if (gravacao == Gravacao::sem_mudanca && primeira) {
      *erro = nenhum_com_o_id(digitado);
      return Status::erro;
    }
    if (gravacao == Gravacao::sem_mudanca) return Status::ok;
    primeira = false;
    escrever("O investimento " + formatar_investimento(removido) + " foi excluído com sucesso!\n");
  } while (ha_outro);
  return Status::ok;
}

bool obter_ultimo_id(std::optional<int64_t> maior_id, int64_t* proximo_id) {
  if (!maior_id) {
    *proximo_id = 1;
    return true;
  }
  if (*maior_id == INT64_MAX) return false;
  *proximo_id = *maior_id + 1;
  return true;
}

Status criar_novo_investimento(std::string_view nome, int64_t valor, std::string* erro) {
  Investimento criado;
  Mudanca mudanca;
  mudanca.acrescentar = [&](std::optional<int64_t> maior_id, Investimento* novo, std::string* erro_da_mudanca) {
    if (!obter_ultimo_id(maior_id, &novo->id)) {
      *erro_da_mudanca = "um investimento tem o id " + std::to_string(*maior_id) +
                         ", o maior possível; não há id para um novo";
      return false;
    }
    novo->nome = nome;
    novo->valor = valor;
    criado = *novo;
    return true;
  };
  if (gravar_mudanca(mudanca, erro) != Gravacao::gravada) return Status::erro;
  verde("o " + formatar_investimento(criado) + " acaba de ser criado");
  return Status::ok;
}

// ===========================================================================
// Música de fundo
//
// A música toca numa thread própria, do abrir o arquivo à última amostra,
// para que a tela inicial nunca espere pelo som. As bibliotecas de áudio
// (libsndfile e ALSA) são carregadas por essa thread com dlopen: a abertura
// não paga pela carga delas. Qualquer falha (sem arquivo, arquivo que não é
// áudio, sem placa de som, placa ocupada) só deixa o programa em silêncio.
// O programa não espera a música acabar nem a interrompe: ao sair, ela some
// com o processo.

#ifdef _WIN32

void tocar_musica_de_fundo() {
  // Sem o arquivo não há o que tocar: nem se acorda o tocador do sistema.
  if (_access(ARQUIVO_SOM, 0) != 0) return;
  PlaySoundW(L"1. Rarev Ivar.wav", nullptr, SND_FILENAME | SND_ASYNC | SND_NODEFAULT);
}

#else

namespace {
// As funções usadas das duas bibliotecas, achadas em tempo de execução.
struct BibliotecasDeSom {
  decltype(&sf_open) abrir_arquivo;
  decltype(&sf_readf_short) ler_16_bits;
  decltype(&sf_readf_int) ler_32_bits;
  decltype(&sf_readf_float) ler_flutuante;
  decltype(&sf_close) fechar_arquivo;
  decltype(&snd_lib_error_set_handler) desviar_erros;
  decltype(&snd_pcm_open) abrir_saida;
  decltype(&snd_pcm_nonblock) mudar_bloqueio;
  decltype(&snd_pcm_set_params) configurar_saida;
  decltype(&snd_pcm_writei) tocar;
  decltype(&snd_pcm_recover) recuperar;
  decltype(&snd_pcm_drain) esvaziar;
  decltype(&snd_pcm_close) fechar_saida;
};
}  // namespace

template <typename Funcao>
static bool achar(void* biblioteca, const char* nome, Funcao* funcao) {
  *funcao = reinterpret_cast<Funcao>(dlsym(biblioteca, nome));
  return *funcao != nullptr;
}

static bool carregar_bibliotecas_de_som(BibliotecasDeSom* som) {
  void* sndfile = dlopen("libsndfile.so.1", RTLD_NOW | RTLD_LOCAL);
  void* alsa = dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL);
  return sndfile != nullptr && alsa != nullptr && achar(sndfile, "sf_open", &som->abrir_arquivo) &&
         achar(sndfile, "sf_readf_short", &som->ler_16_bits) && achar(sndfile, "sf_readf_int", &som->ler_32_bits) &&
         achar(sndfile, "sf_readf_float", &som->ler_flutuante) && achar(sndfile, "sf_close", &som->fechar_arquivo) &&
         achar(alsa, "snd_lib_error_set_handler", &som->desviar_erros) &&
         achar(alsa, "snd_pcm_open", &som->abrir_saida) && achar(alsa, "snd_pcm_nonblock", &som->mudar_bloqueio) &&
         achar(alsa, "snd_pcm_set_params", &som->configurar_saida) && achar(alsa, "snd_pcm_writei", &som->tocar) &&
         achar(alsa, "snd_pcm_recover", &som->recuperar) && achar(alsa, "snd_pcm_drain", &som->esvaziar) &&
         achar(alsa, "snd_pcm_close", &som->fechar_saida);
}

// O ALSA escreve os próprios erros na saída de erros; aqui eles não servem
// a ninguém, e a saída de erros é do programa.
static void silenciar_alsa(const char*, int, const char*, int, const char*, ...) {}

// As amostras vão à placa no formato em que estão no arquivo (16 bits, 32
// bits ou ponto flutuante), sem conversão que as altere.
static snd_pcm_format_t escolher_formato(const SF_INFO& info) {
  switch (info.format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_24:
    case SF_FORMAT_PCM_32: return SND_PCM_FORMAT_S32;
    case SF_FORMAT_FLOAT:
    case SF_FORMAT_DOUBLE: return SND_PCM_FORMAT_FLOAT;
    default: return SND_PCM_FORMAT_S16;
  }
}

// Lê e toca bloco a bloco: a música nunca fica inteira em memória.
static void tocar_ate_o_fim(const BibliotecasDeSom& som, SNDFILE* arquivo, snd_pcm_t* saida,
                            snd_pcm_format_t formato, int canais) {
  constexpr sf_count_t QUADROS = 4096;
  std::vector<char> bloco(static_cast<size_t>(QUADROS * canais) * 4);
  for (;;) {
    sf_count_t lidos;
    if (formato == SND_PCM_FORMAT_S32) lidos = som.ler_32_bits(arquivo, reinterpret_cast<int*>(bloco.data()), QUADROS);
    else if (formato == SND_PCM_FORMAT_FLOAT) lidos = som.ler_flutuante(arquivo, reinterpret_cast<float*>(bloco.data()), QUADROS);
    else lidos = som.ler_16_bits(arquivo, reinterpret_cast<short*>(bloco.data()), QUADROS);
    if (lidos <= 0) return;
    const char* resto = bloco.data();
    size_t bytes_por_quadro = static_cast<size_t>(canais) * (formato == SND_PCM_FORMAT_S16 ? 2 : 4);
    while (lidos > 0) {
      snd_pcm_sframes_t tocados = som.tocar(saida, resto, static_cast<snd_pcm_uframes_t>(lidos));
      if (tocados < 0 && som.recuperar(saida, static_cast<int>(tocados), 1) < 0) return;
      if (tocados < 0) continue;
      lidos -= tocados;
      resto += static_cast<size_t>(tocados) * bytes_por_quadro;
    }
  }
}

static void tocar_em_segundo_plano() {
  BibliotecasDeSom som;
  if (!carregar_bibliotecas_de_som(&som)) return;
  som.desviar_erros(silenciar_alsa);
  SF_INFO info{};
  SNDFILE* arquivo = som.abrir_arquivo(ARQUIVO_SOM, SFM_READ, &info);
  if (arquivo == nullptr) return;
  snd_pcm_t* saida = nullptr;
  snd_pcm_format_t formato = escolher_formato(info);
  // Abrir sem bloquear: uma placa ocupada recusa na hora em vez de esperar.
  if (som.abrir_saida(&saida, "default", SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK) == 0) {
    if (som.mudar_bloqueio(saida, 0) == 0 &&
        som.configurar_saida(saida, formato, SND_PCM_ACCESS_RW_INTERLEAVED, static_cast<unsigned>(info.channels),
                             static_cast<unsigned>(info.samplerate), 1, 500000) == 0) {
      tocar_ate_o_fim(som, arquivo, saida, formato, info.channels);
      som.esvaziar(saida);
    }
    som.fechar_saida(saida);
  }
  som.fechar_arquivo(arquivo);
}

void tocar_musica_de_fundo() {
  // Sem o arquivo não há o que tocar: nem se cria a thread.
  if (access(ARQUIVO_SOM, F_OK) != 0) return;
  // Se a thread da música recebesse um Ctrl+C, o programa morreria mesmo no
  // meio de uma gravação, que só a principal segura.
  iniciar_thread_sem_sinais(tocar_em_segundo_plano);
}

#endif


// ===========================================================================
// O programa

// O ramo de cada escolha: faz todas as perguntas da ação e a executa.
static Status executar_escolha(const std::string& escolha, std::string* erro) {
  std::string resposta, problema;
  if (escolha == "1") return listar_investimentos(erro);
  if (escolha == "2") {
    if (!perguntar("Qual investimento deseja alterar:", &resposta, &problema)) return Status::fim_da_entrada;
    return editar(resposta, problema, erro);  // com o id ruim, ela ainda pergunta o resto
  }
  if (escolha == "3") {
    if (!perguntar("Digite o id do investimento a excluir: ", &resposta, &problema)) return Status::fim_da_entrada;
    if (!problema.empty()) {
      *erro = problema;
      return Status::erro;
    }
    return excluir_investimento(resposta, erro);
  }
  if (escolha == "4") {
    std::string linha_valor;
    int64_t valor = 0;
    if (!perguntar("Nome do investimento: ", &resposta, &problema) ||
        !perguntar("Valor do investimento: ", &linha_valor, &problema))
      return Status::fim_da_entrada;
    if (!problema.empty()) {
      *erro = problema;
      return Status::erro;
    }
    if (!converter_digitado(linha_valor, &valor, erro)) return Status::erro;
    return criar_novo_investimento(resposta, valor, erro);
  }
  return Status::ok;  // qualquer outra linha só traz o menu de volta
}

static void relatar_erro(const std::string& erro) { escrever_erro("cofrali: erro: " + erro + "\n"); }

// O fim do programa quando a entrada acaba: 1 se alguma ação da sessão
// terminou num erro (para que um script saiba que algo não foi feito) ou se a
// saída padrão falhou (a tela não chegou a quem a esperava); senão 0.
static int terminar(bool houve_erro) {
  // A entrada acabou: termina a linha do prompt para o shell voltar limpo.
  escrever("\n");
  if (descarregar_saida()) return houve_erro ? 1 : 0;
  relatar_erro("escrevendo na saída padrão: " + descrever_errno(falha_da_saida()));
  return 1;
}

// Uma tela ou uma ação inteira, com o esgotamento da memória como um erro
// qualquer: ela é abandonada, e o arquivo, que só muda na troca final, fica
// como estava.
template <typename Passo>
static Status executar_com_memoria(const Passo& passo, std::string* erro) {
  try {
    return passo(erro);
  } catch (const std::bad_alloc&) {
    *erro = "memória insuficiente; nada foi alterado";
    return Status::erro;
  }
}

int executar_programa() {
  abrir_descritores_padrao();
#ifdef SIGXFSZ
  // Passar do limite de tamanho de arquivo vira um erro de gravação comum,
  // em vez de matar o programa no meio dela.
  signal(SIGXFSZ, SIG_IGN);
#endif
  tocar_musica_de_fundo();
  apresentar_programa();
  std::string erro;
  if (executar_com_memoria(exibir_inicio, &erro) != Status::ok) {
    relatar_erro(erro);
    escrever_erro("cofrali: o arquivo não foi alterado. Se ele está errado, corrija-o no lugar indicado acima, "
                  "ou renomeie-o (por exemplo para investimentos.json.velho) para começar com uma lista vazia.\n");
    return 1;
  }
  bool houve_erro = false;
  for (;;) {
    std::string escolha;
    Status status = apresentar_menu(&escolha, &erro);
    if (status == Status::ok)
      status = executar_com_memoria([&](std::string* erro_da_acao) { return executar_escolha(escolha, erro_da_acao); },
                                    &erro);
    if (status == Status::erro) relatar_erro(erro);
    houve_erro = houve_erro || status == Status::erro;
    if (status == Status::fim_da_entrada) return terminar(houve_erro);
  }
}
