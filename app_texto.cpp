// COFRALI: o texto do programa.
//
// UTF-8, escapes para o que não é imprimível, a largura de um texto no
// terminal, os números digitados e a forma de texto de um investimento nas
// mensagens. Nada aqui lê ou escreve fora da memória.
#include "app_texto.h"

#include <utf8proc.h>

#include <algorithm>
#include <cstring>
#include <optional>

#if defined(__SSE2__)
#include <emmintrin.h>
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

bool eh_utf8_valido(std::string_view texto) { return achar_utf8_invalido(texto) == texto.size(); }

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

#if !defined(__SSE2__)
// Quantos bytes tem o caractere em texto[pos] se ele é dos comuns, que
// ocupam uma coluna e nunca ganham escape: o ASCII imprimível e U+00C0 a
// U+00FF (as letras acentuadas do português, × e ÷). 0 para qualquer outro.
// Só o laço sem SSE2 a chama; o com SSE2 reconhece os mesmos bytes.
static inline size_t medir_comum(std::string_view texto, size_t pos) {
  unsigned char c = static_cast<unsigned char>(texto[pos]);
  if (c >= 0x20 && c < 0x7f) return 1;
  if (c == 0xc3 && pos + 1 < texto.size() && (static_cast<unsigned char>(texto[pos + 1]) & 0xc0) == 0x80) return 2;
  return 0;
}
#else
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
// um bloco, e o fim vem direto da memória em duas cargas que se sobrepõem, sem
// passar por uma cópia na pilha que o processador teria de esperar.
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
// dela para cada nome, e assim o texto escapado não é percorrido de novo.
size_t acrescentar_escapado(std::string* saida, std::string_view texto, char aspas) {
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

size_t achar_fim_do_pedaco(std::string_view texto, size_t pedaco) {
  // Antes de um byte que começa um caractere (ou é um byte solto), nunca
  // antes de um byte de continuação.
  size_t corte = std::min(texto.size(), pedaco);
  while (corte < texto.size() && (static_cast<unsigned char>(texto[corte]) & 0xc0) == 0x80) ++corte;
  return corte;
}

size_t acrescentar_escapado_aos_pedacos(std::string* saida, std::string_view texto, char aspas,
                                         const std::function<void()>& entregar) {
  constexpr size_t PEDACO = size_t{1} << 16;
  size_t largura = 0;
  while (!texto.empty()) {
    size_t corte = achar_fim_do_pedaco(texto, PEDACO);
    largura += acrescentar_escapado(saida, texto.substr(0, corte), aspas);
    texto.remove_prefix(corte);
    entregar();
  }
  return largura;
}

void acrescentar_citado(std::string* saida, std::string_view texto) {
  // Aspas duplas só quando evitam escapar um apóstrofo sem criar outro escape.
  bool tem_apostrofo = texto.find('\'') != std::string_view::npos;
  bool tem_aspas = texto.find('"') != std::string_view::npos;
  char aspas = tem_apostrofo && !tem_aspas ? '"' : '\'';
  // O que quase todo texto vai ocupar, de uma vez: crescendo aos poucos, a
  // citação de um nome de megabytes teria o dobro da memória dele por um
  // instante.
  saida->reserve(saida->size() + texto.size() + 2);
  saida->push_back(aspas);
  acrescentar_escapado(saida, texto, aspas);
  saida->push_back(aspas);
}

std::string citar_texto(std::string_view texto) {
  std::string saida;
  acrescentar_citado(&saida, texto);
  return saida;
}

std::string escapar_nao_imprimiveis(std::string_view texto) {
  std::string saida;
  acrescentar_escapado(&saida, texto, 0);
  return saida;
}

std::string citar_caminho(std::string_view caminho) {
  std::string saida(1, '\'');
  acrescentar_escapado(&saida, caminho, 0);
  saida.push_back('\'');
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

std::string cortar_na_largura(std::string_view texto, size_t largura) {
  if (medir_largura(texto) <= largura) return std::string(texto);
  if (largura == 0) return {};
  // Até largura - 1 colunas, e o "…" na última. Uma marca combinante (largura
  // 0) depois do último que coube ainda entra: ela é parte dele.
  size_t usada = 0, corte = 0;
  for (size_t pos = 0; pos < texto.size();) {
    const int32_t caractere = decodificar_caractere(texto, &pos);
    const size_t colunas = caractere < 0 ? 1 : static_cast<size_t>(std::max(0, utf8proc_charwidth(caractere)));
    if (usada + colunas > largura - 1) break;
    usada += colunas;
    corte = pos;
  }
  return std::string(texto.substr(0, corte)) + "…";
}

// Texto digitado dentro de uma mensagem de erro: citado e, se for enorme,
// cortado, para que uma linha de megabytes não inunde o terminal.
std::string contar_investimentos(size_t quantos) {
  return std::to_string(quantos) + (quantos == 1 ? " investimento" : " investimentos");
}

std::string resumir_digitado(std::string_view texto) {
  constexpr size_t LIMITE = 60;
  if (texto.size() <= LIMITE) return citar_texto(texto);
  size_t corte = LIMITE;
  while (corte > 0 && (static_cast<unsigned char>(texto[corte]) & 0xc0) == 0x80) --corte;
  return citar_texto(texto.substr(0, corte)) + "… (" + std::to_string(texto.size()) + " bytes)";
}

std::string_view escapar_nome_se_preciso(std::string_view nome, std::string* rascunho, size_t* largura) {
  *largura = 0;
  if (pular_comuns(nome, 0, 0, largura) == nome.size()) return nome;
  rascunho->clear();
  *largura = acrescentar_escapado(rascunho, nome, 0);
  return *rascunho;
}

size_t medir_nome_escapado(std::string_view nome, std::string* rascunho) {
  size_t largura;
  escapar_nome_se_preciso(nome, rascunho, &largura);
  return largura;
}

// ---------------------------------------------------------------------------
// Números digitados

static bool eh_espaco(int32_t caractere) {
  if (caractere == ' ' || (caractere >= '\t' && caractere <= '\r')) return true;
  return caractere > 0x7f && utf8proc_category(caractere) == UTF8PROC_CATEGORY_ZS;
}

std::string_view aparar_espacos(std::string_view texto) {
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

// Um valor escrito como se escreve dinheiro: "R$ 1.500,00", "1500,00",
// "1.500". Quem o digita quer dizer um número de reais que dá para derivar;
// a dica diz qual, e só quando ele mesmo seria aceito.
namespace {
struct ValorComoDinheiro {
  std::string reais;        // sinal e algarismos, sem separador
  std::string com_sublinha; // os mesmos, com _ onde estavam os separadores
  bool simbolo = false;     // tinha R$
  bool milhar = false;      // tinha separador de milhar
  bool centavos = false;    // tinha centavos
  bool centavos_zero = true;
};
}  // namespace

static bool so_algarismos(std::string_view texto) {
  return !texto.empty() && texto.find_first_not_of("0123456789") == std::string_view::npos;
}

// Os reais de "1.500" ou "1,500" (grupos de três depois do primeiro, que não
// começa com zero) ou de "1500", acrescentados a *valor; false se o texto
// não tem nenhuma das duas formas.
static bool ler_reais(std::string_view numero, ValorComoDinheiro* valor) {
  size_t separador = numero.find_first_of(".,");
  if (separador == std::string_view::npos) {
    if (!so_algarismos(numero)) return false;
    valor->reais.append(numero);
    valor->com_sublinha.append(numero);
    return true;
  }
  std::string_view primeiro = numero.substr(0, separador);
  if (!so_algarismos(primeiro) || primeiro.size() > 3 || primeiro[0] == '0') return false;
  valor->reais.append(primeiro);
  valor->com_sublinha.append(primeiro);
  for (size_t pos = separador; pos < numero.size(); pos += 4) {
    if (numero[pos] != numero[separador] || pos + 4 > numero.size() || !so_algarismos(numero.substr(pos + 1, 3)))
      return false;
    valor->reais.append(numero.substr(pos + 1, 3));
    valor->com_sublinha.append("_").append(numero.substr(pos + 1, 3));
  }
  valor->milhar = true;
  return true;
}

static std::optional<ValorComoDinheiro> ler_como_dinheiro(std::string_view texto) {
  ValorComoDinheiro valor;
  std::string_view numero = aparar_espacos(texto);
  bool sinal = false;  // um só, antes ou depois do R$
  auto tirar_sinal = [&] {
    if (sinal || numero.empty() || (numero[0] != '-' && numero[0] != '+')) return;
    if (numero[0] == '-') {
      valor.reais.push_back('-');
      valor.com_sublinha.push_back('-');
    }
    numero.remove_prefix(1);
    sinal = true;
  };
  tirar_sinal();
  if (numero.substr(0, 2) == "R$") {
    valor.simbolo = true;
    numero = aparar_espacos(numero.substr(2));
    tirar_sinal();
  }
  // Centavos: um ou dois algarismos depois do último separador ("1500,5",
  // "1.500,00", "1,500.00"), que não pode ser o mesmo do milhar.
  size_t ultimo = numero.find_last_of(".,");
  if (ultimo != std::string_view::npos && numero.size() - ultimo <= 3 && so_algarismos(numero.substr(ultimo + 1))) {
    char separador = numero[ultimo];
    std::string_view centavos = numero.substr(ultimo + 1);
    numero = numero.substr(0, ultimo);
    if (numero.find(separador) != std::string_view::npos) return std::nullopt;
    valor.centavos = true;
    valor.centavos_zero = centavos.find_first_not_of('0') == std::string_view::npos;
  }
  if (!ler_reais(numero, &valor)) return std::nullopt;
  if (!valor.simbolo && !valor.milhar && !valor.centavos) return std::nullopt;
  return valor;
}

// A explicação para um texto que não é número inteiro.
static std::string explicar_nao_inteiro(std::string_view texto) {
  std::optional<ValorComoDinheiro> dinheiro = ler_como_dinheiro(texto);
  if (!dinheiro) {
    return resumir_digitado(texto) +
           " não é um número inteiro: digite só algarismos, com sinal opcional e _ entre eles se quiser (por "
           "exemplo 1500, -20 ou 1_500)";
  }
  // O número derivado, como o programa o escreveria (sem zeros à esquerda).
  int64_t reais = 0;
  Conversao conversao = converter_inteiro(dinheiro->reais, &reais);
  std::string explicacao = resumir_digitado(texto) + " não é um número inteiro: ";
  if (!dinheiro->simbolo && !dinheiro->centavos) {
    explicacao += "não se usa separador de milhar";
    if (conversao == Conversao::ok) return explicacao + "; digite " + std::to_string(reais) + " (ou " +
                                           dinheiro->com_sublinha + ")";
    return explicacao + ", e " + dinheiro->reais + " ficaria " + std::string(FORA_DO_INTERVALO);
  }
  explicacao += "os valores são em reais inteiros, sem R$, sem centavos e sem separador de milhar";
  if (!dinheiro->centavos_zero) return explicacao + "; digite só os reais";
  if (conversao == Conversao::ok) return explicacao + "; digite " + std::to_string(reais);
  return explicacao + ", e " + dinheiro->reais + " ficaria " + std::string(FORA_DO_INTERVALO);
}

bool converter_digitado(std::string_view texto, int64_t* valor, std::string* erro) {
  switch (converter_inteiro(texto, valor)) {
    case Conversao::ok:
      return true;
    case Conversao::nao_e_inteiro:
      *erro = explicar_nao_inteiro(texto);
      return false;
    case Conversao::fora_do_intervalo:
      *erro = resumir_digitado(texto) + " está " + std::string(FORA_DO_INTERVALO);
      return false;
  }
  return false;
}
