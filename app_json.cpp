// COFRALI: a forma escrita do arquivo de dados e as duas leituras dela.
//
// O leitor rápido, que só entende a forma escrita (descrita em
// app_json_escrita.h, com os pedaços em app_json_forma.h) e anda bem mais
// depressa que o geral (app_json_leitor_geral.cpp), e a leitura de um arquivo
// inteiro, com o rápido e, se ele desiste, com o geral. Nada aqui toca o
// disco: quem lê e grava o arquivo é app_arquivo.cpp.
#include "app_json.h"

#include "app_json_forma.h"

#include <simdjson.h>

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#include <immintrin.h>
#endif

// ===========================================================================
// Leitura rápida da forma escrita
//
// Quase todo arquivo de dados foi gravado por este programa, byte a byte na
// forma canônica. Este leitor entende só essa forma e por isso anda várias
// vezes mais rápido que o geral, sem o índice que aquele monta do texto
// inteiro (dezenas de megabytes num arquivo grande). Ao menor desvio (um
// espaço a mais, um membro extra, um escape escrito de outro jeito) ele
// desiste, e o leitor geral lê o arquivo, aceitando-o ou explicando o erro.
// Como ele só aceita o que o escritor produz, o texto de cada registro lido
// já é o que a gravação escreveria, e segue junto para quem visita.
//
// Nomes e números são varridos oito bytes por vez, dentro de um inteiro de 64
// bits (o primeiro byte no menos significativo): num arquivo grande, o que
// custa é decidir byte a byte onde termina cada um.

namespace {
struct Cursor {
  const char* atual;
  const char* fim;
};
}  // namespace

constexpr uint64_t CADA_BYTE = 0x0101010101010101;
constexpr uint64_t BITS_ALTOS = CADA_BYTE * 0x80;

// Até oito bytes a partir de p. O que passa do fim vem como zero, que não é
// algarismo nem caractere comum de um nome e por isso encerra as varreduras.
// O caso comum, com oito bytes inteiros, fica separado do fim do texto: se os
// dois dividissem uma cópia de tamanho variável, o compilador a faria com uma
// chamada a memcpy em cada número e em cada pedaço de nome.
static inline uint64_t carregar_oito(const char* p, const char* fim) {
  uint64_t oito = 0;
  if (fim - p >= 8) {
    std::memcpy(&oito, p, 8);
  } else {
    for (int i = 0; i < fim - p; ++i) oito |= uint64_t{static_cast<unsigned char>(p[i])} << (8 * i);
    return oito;  // já na ordem em que os bytes estavam no texto
  }
  if constexpr (std::endian::native == std::endian::big) oito = __builtin_bswap64(oito);
  return oito;
}

// As três marcam com o bit alto os bytes iguais, menores ou maiores que c.
// Acima de um byte marcado pode aparecer uma marca falsa (o "vai um" da conta
// passa para o vizinho); quem as usa só olha o primeiro byte marcado.
static inline uint64_t marcar_iguais(uint64_t oito, uint8_t c) {
  uint64_t diferenca = oito ^ (CADA_BYTE * c);
  return (diferenca - CADA_BYTE) & ~diferenca & BITS_ALTOS;
}
static inline uint64_t marcar_menores(uint64_t oito, uint8_t c) { return (oito - CADA_BYTE * c) & ~oito & BITS_ALTOS; }
static inline uint64_t marcar_maiores(uint64_t oito, uint8_t c) {
  return ((oito + CADA_BYTE * (127 - c)) | oito) & BITS_ALTOS;
}

static inline int contar_ate_a_marca(uint64_t marcas) { return marcas == 0 ? 8 : __builtin_ctzll(marcas) / 8; }

// Quantos dos oito bytes, do começo, são ASCII imprimível que vai a um nome
// sem escape (nem aspas nem barra invertida).
[[maybe_unused]] static inline int contar_comuns(uint64_t oito) {  // sem SSE2
  return contar_ate_a_marca(marcar_menores(oito, 0x20) | (oito & BITS_ALTOS) | marcar_iguais(oito, 0x7f) |
                            marcar_iguais(oito, '"') | marcar_iguais(oito, '\\'));
}

static inline int contar_algarismos(uint64_t oito) {
  return contar_ate_a_marca(marcar_menores(oito, '0') | marcar_maiores(oito, '9'));
}

// O valor dos primeiros `quantos` (de 1 a 7) algarismos: eles vão para o fim
// do inteiro, com zeros à esquerda, e três multiplicações somam tudo.
static inline uint64_t converter_algarismos(uint64_t oito, int quantos) {
  uint64_t digitos = (oito - CADA_BYTE * '0') << (8 * (8 - quantos));
  digitos = (digitos * 10 + (digitos >> 8)) & 0x00ff00ff00ff00ff;
  digitos = (digitos * 100 + (digitos >> 16)) & 0x0000ffff0000ffff;
  return (digitos * 10000 + (digitos >> 32)) & 0xffffffff;
}

// O tamanho vem do literal: a comparação vira umas poucas instruções.
template <size_t N>
static inline bool consumir(Cursor* cursor, const char (&esperado)[N]) {
  constexpr size_t tamanho = N - 1;
  if (static_cast<size_t>(cursor->fim - cursor->atual) < tamanho || std::memcmp(cursor->atual, esperado, tamanho) != 0)
    return false;
  cursor->atual += tamanho;
  return true;
}

// Um inteiro de 64 bits como to_chars o escreve: sem zeros à esquerda nem "-0".
static bool consumir_inteiro_qualquer(Cursor* cursor, int64_t* numero) {
  bool negativo = cursor->atual < cursor->fim && *cursor->atual == '-';
  const char* inicio = cursor->atual + negativo;
  uint64_t oito = carregar_oito(inicio, cursor->fim);
  int algarismos = contar_algarismos(oito);
  uint64_t absoluto = 0;
  if (algarismos == 0) return false;
  if (algarismos < 8) {
    absoluto = converter_algarismos(oito, algarismos);
  } else {
    // Oito algarismos ou mais: raros, vão um a um. 19 cabem em 64 bits sem
    // sinal; um 20º já é demais para qualquer int64_t.
    algarismos = 0;
    while (inicio + algarismos < cursor->fim && algarismos <= 19 && inicio[algarismos] >= '0' &&
           inicio[algarismos] <= '9')
      absoluto = absoluto * 10 + static_cast<uint64_t>(inicio[algarismos++] - '0');
    if (algarismos > 19) return false;
  }
  if (*inicio == '0' && (algarismos > 1 || negativo)) return false;
  if (absoluto > static_cast<uint64_t>(INT64_MAX) + negativo) return false;
  *numero = negativo ? static_cast<int64_t>(0 - absoluto) : static_cast<int64_t>(absoluto);
  cursor->atual = inicio + algarismos;
  return true;
}

// O caso de quase todo número, positivo e com menos de oito algarismos, fica
// aqui, dentro do laço do registro; o resto vai a consumir_inteiro_qualquer.
static inline bool consumir_inteiro(Cursor* cursor, int64_t* numero) {
  uint64_t oito = carregar_oito(cursor->atual, cursor->fim);
  int algarismos = contar_algarismos(oito);
  if (algarismos == 0 || algarismos == 8 || ((oito & 0xff) == '0' && algarismos > 1))
    return consumir_inteiro_qualquer(cursor, numero);
  *numero = static_cast<int64_t>(converter_algarismos(oito, algarismos));
  cursor->atual += algarismos;
  return true;
}

// O valor de cada byte como algarismo hexadecimal minúsculo, ou 0x10 se ele
// não é um: quatro consultas e um OU dizem se o escape inteiro serve.
static constexpr auto VALOR_HEXADECIMAL = [] {
  std::array<uint8_t, 256> valores{};
  valores.fill(0x10);
  for (int c = '0'; c <= '9'; ++c) valores[static_cast<size_t>(c)] = static_cast<uint8_t>(c - '0');
  for (int c = 'a'; c <= 'f'; ++c) valores[static_cast<size_t>(c)] = static_cast<uint8_t>(c - 'a' + 10);
  return valores;
}();

// Quatro algarismos hexadecimais minúsculos, como o escritor os põe.
static bool consumir_hexadecimal(Cursor* cursor, uint32_t* numero) {
  if (cursor->fim - cursor->atual < 4) return false;
  const auto* p = reinterpret_cast<const unsigned char*>(cursor->atual);
  uint32_t a = VALOR_HEXADECIMAL[p[0]], b = VALOR_HEXADECIMAL[p[1]], c = VALOR_HEXADECIMAL[p[2]],
           d = VALOR_HEXADECIMAL[p[3]];
  if ((a | b | c | d) & 0x10) return false;
  *numero = a << 12 | b << 8 | c << 4 | d;
  cursor->atual += 4;
  return true;
}

// O caractere de um \u, que o escritor só usa para o que não tem escape curto
// nem é ASCII imprimível, com os acima de U+FFFF em par substituto.
static bool consumir_escape_unicode(Cursor* cursor, uint32_t* caractere) {
  if (!consumir_hexadecimal(cursor, caractere)) return false;
  if (*caractere >= 0xd800 && *caractere < 0xdc00) {
    uint32_t baixo;
    if (!consumir(cursor, "\\u") || !consumir_hexadecimal(cursor, &baixo) || baixo < 0xdc00 || baixo >= 0xe000)
      return false;
    *caractere = 0x10000 + ((*caractere - 0xd800) << 10) + (baixo - 0xdc00);
    return true;
  }
  bool curto = *caractere == '\b' || *caractere == '\f' || *caractere == '\n' || *caractere == '\r' ||
               *caractere == '\t';
  bool imprimivel = *caractere >= 0x20 && *caractere < 0x7f;
  bool substituto_baixo = *caractere >= 0xdc00 && *caractere < 0xe000;
  return !curto && !imprimivel && !substituto_baixo;
}

// O caractere em UTF-8 a partir de destino; devolve quantos bytes escreveu.
// Aqui, e não na utf8proc: quase todo nome tem acentos, e esta conta está no
// laço mais quente da leitura (bench/medir.py mede a leitura de 1 milhão).
static inline size_t codificar_utf8(uint32_t caractere, char* destino) {
  auto* d = reinterpret_cast<unsigned char*>(destino);
  if (caractere < 0x80) {
    d[0] = static_cast<unsigned char>(caractere);
    return 1;
  }
  if (caractere < 0x800) {
    d[0] = static_cast<unsigned char>(0xc0 | caractere >> 6);
    d[1] = static_cast<unsigned char>(0x80 | (caractere & 0x3f));
    return 2;
  }
  if (caractere < 0x10000) {
    d[0] = static_cast<unsigned char>(0xe0 | caractere >> 12);
    d[1] = static_cast<unsigned char>(0x80 | (caractere >> 6 & 0x3f));
    d[2] = static_cast<unsigned char>(0x80 | (caractere & 0x3f));
    return 3;
  }
  d[0] = static_cast<unsigned char>(0xf0 | caractere >> 18);
  d[1] = static_cast<unsigned char>(0x80 | (caractere >> 12 & 0x3f));
  d[2] = static_cast<unsigned char>(0x80 | (caractere >> 6 & 0x3f));
  d[3] = static_cast<unsigned char>(0x80 | (caractere & 0x3f));
  return 4;
}

// Copia para destino um bloco a partir de p e diz quantos bytes, do começo,
// são ASCII imprimível que vai a um nome sem escape (só esses contam). Com
// SSE2, dezesseis bytes por vez; sem, oito, dentro de um inteiro.
#if defined(__SSE2__)
constexpr int BLOCO = 16;

static inline int copiar_comuns(const char* p, const char* fim, char* destino) {
  __m128i bloco;
  if (fim - p >= 16) {
    bloco = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  } else {
    alignas(16) char resto[16] = {};  // o que passa do fim vem como zero, que encerra a contagem
    std::memcpy(resto, p, static_cast<size_t>(fim - p));
    bloco = _mm_load_si128(reinterpret_cast<const __m128i*>(resto));
  }
  _mm_storeu_si128(reinterpret_cast<__m128i*>(destino), bloco);
  // Em comparação com sinal, os bytes de 0x80 para cima são negativos: "menor
  // que espaço" pega os controles e todo byte fora do ASCII de uma vez.
  __m128i fora = _mm_or_si128(_mm_cmplt_epi8(bloco, _mm_set1_epi8(0x20)),
                              _mm_or_si128(_mm_cmpeq_epi8(bloco, _mm_set1_epi8('"')),
                                           _mm_or_si128(_mm_cmpeq_epi8(bloco, _mm_set1_epi8('\\')),
                                                        _mm_cmpeq_epi8(bloco, _mm_set1_epi8(0x7f)))));
  unsigned marcas = static_cast<unsigned>(_mm_movemask_epi8(fora));
  return marcas == 0 ? 16 : __builtin_ctz(marcas);
}
#else
constexpr int BLOCO = 8;

// Guarda os oito bytes em p, na ordem em que estavam no texto.
static inline void guardar_oito(char* p, uint64_t oito) {
  if constexpr (std::endian::native == std::endian::big) oito = __builtin_bswap64(oito);
  std::memcpy(p, &oito, 8);
}

static inline int copiar_comuns(const char* p, const char* fim, char* destino) {
  uint64_t oito = carregar_oito(p, fim);
  guardar_oito(destino, oito);
  return contar_comuns(oito);
}
#endif

// Um trecho longo de caracteres comuns (um nome com mais que um bloco sem
// escape) vai a uma varredura à parte, escolhida uma vez conforme a CPU: com
// AVX2, 32 bytes por vez; sem, os blocos de sempre. Ela copia para destino os
// comuns a partir de p, no máximo até fim, e diz quantos: escreve só esses,
// e quem chama garante lugar para fim - p bytes. Fica fora do laço do
// registro, chamada por ponteiro, porque só a função marcada para AVX2 pode
// usar as instruções dele: num nome curto (quase todos) ela nem é chamada.
using CopiarComunsLongos = size_t (*)(const char* p, const char* fim, char* destino);

static bool eh_comum(char c) { return c >= 0x20 && c < 0x7f && c != '"' && c != '\\'; }

// O fim que não enche um bloco, um byte por vez.
static size_t copiar_resto_comum(const char* p, const char* fim, char* destino, size_t copiados) {
  while (p + copiados < fim && eh_comum(p[copiados])) {
    destino[copiados] = p[copiados];
    ++copiados;
  }
  return copiados;
}

static size_t copiar_comuns_longos_em_blocos(const char* p, const char* fim, char* destino) {
  size_t copiados = 0;
  for (int comuns = BLOCO; fim - (p + copiados) >= BLOCO && comuns == BLOCO; copiados += static_cast<size_t>(comuns))
    comuns = copiar_comuns(p + copiados, fim, destino + copiados);
  if (fim - (p + copiados) >= BLOCO) return copiados;  // parou antes de um byte que não é comum
  return copiar_resto_comum(p, fim, destino, copiados);
}

#if defined(__SSE2__) && (defined(__x86_64__) || defined(__i386__))
__attribute__((target("avx2"))) static size_t copiar_comuns_longos_avx2(const char* p, const char* fim,
                                                                          char* destino) {
  size_t copiados = 0;
  while (fim - (p + copiados) >= 32) {
    __m256i bloco = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + copiados));
    __m256i fora = _mm256_or_si256(_mm256_cmpgt_epi8(_mm256_set1_epi8(0x20), bloco),
                                   _mm256_or_si256(_mm256_cmpeq_epi8(bloco, _mm256_set1_epi8('"')),
                                                   _mm256_or_si256(_mm256_cmpeq_epi8(bloco, _mm256_set1_epi8('\\')),
                                                                   _mm256_cmpeq_epi8(bloco, _mm256_set1_epi8(0x7f)))));
    unsigned marcas = static_cast<unsigned>(_mm256_movemask_epi8(fora));
    if (marcas != 0) {
      unsigned comuns = static_cast<unsigned>(__builtin_ctz(marcas));
      std::memcpy(destino + copiados, p + copiados, comuns);
      return copiados + comuns;
    }
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(destino + copiados), bloco);
    copiados += 32;
  }
  return copiar_resto_comum(p, fim, destino, copiados);
}

static bool cpu_tem_avx2() { return __builtin_cpu_supports("avx2"); }
#else
static size_t copiar_comuns_longos_avx2(const char* p, const char* fim, char* destino) {
  return copiar_comuns_longos_em_blocos(p, fim, destino);
}
static bool cpu_tem_avx2() { return false; }
#endif

static bool instrucoes_largas = cpu_tem_avx2();
static CopiarComunsLongos copiar_comuns_longos =
    instrucoes_largas ? copiar_comuns_longos_avx2 : copiar_comuns_longos_em_blocos;

bool usar_instrucoes_largas(bool usar) {
  bool tem = cpu_tem_avx2();
  instrucoes_largas = usar && tem;
  copiar_comuns_longos = instrucoes_largas ? copiar_comuns_longos_avx2 : copiar_comuns_longos_em_blocos;
  return tem || !usar;
}

// Se o escape que começa em p é um \u00hh de U+0080 a U+00FF; em *alto e
// *baixo, os dois algarismos hexadecimais do fim.
static inline bool eh_escape_latino(const char* p, uint32_t* alto, uint32_t* baixo) {
  *alto = VALOR_HEXADECIMAL[static_cast<unsigned char>(p[4])];
  *baixo = VALOR_HEXADECIMAL[static_cast<unsigned char>(p[5])];
  return std::memcmp(p, "\\u00", 4) == 0 && *alto >= 8 && *alto < 0x10 && *baixo < 0x10;
}

// Quase todo nome cabe em 64 bytes, e os escapes que ele tem são os das
// letras acentuadas (\u00hh, de U+0080 a U+00FF). Esses vão por aqui: as
// aspas, as barras e o que não é ASCII imprimível dos 64 bytes marcados de
// uma vez, e o nome decodificado escape a escape, de barra em barra, sem
// voltar a olhar bloco nenhum. Ao fim da varredura de sempre, cada parada
// pedia uma decisão (aspas ou escape?) que a CPU não acerta; aqui sobra uma
// por nome. Qualquer outra coisa (um nome mais longo, outro escape, um byte
// que não cabe na forma escrita, o fim do texto perto) devolve false sem
// mexer no cursor, e consumir_texto decide. Sem `decodificar`, as barras só
// são conferidas, nada é copiado, e o nome fica vazio.
#if defined(__SSE2__)
// Os 64 bytes a partir de p marcados, um bit por byte: as aspas, as barras
// e o que não vai cru a um nome da forma escrita (controles, DEL e tudo fora
// do ASCII). Com SSE2, quatro blocos de 16; com AVX2, dois de 32. Com sinal,
// os bytes de 0x80 para cima são negativos: "menor que espaço" pega os
// controles e o que não é ASCII de uma vez.
struct MarcasDoNome {
  uint64_t aspas, barras, fora;
};

static inline MarcasDoNome marcar_nome(const char* p) {
  MarcasDoNome marcas{0, 0, 0};
  for (int i = 0; i < 4; ++i) {
    __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i));
    auto juntar = [i](uint64_t* todas, __m128i marcados) {
      *todas |= uint64_t{static_cast<uint32_t>(_mm_movemask_epi8(marcados))} << (16 * i);
    };
    juntar(&marcas.aspas, _mm_cmpeq_epi8(x, _mm_set1_epi8('"')));
    juntar(&marcas.barras, _mm_cmpeq_epi8(x, _mm_set1_epi8('\\')));
    juntar(&marcas.fora, _mm_or_si128(_mm_cmplt_epi8(x, _mm_set1_epi8(0x20)), _mm_cmpeq_epi8(x, _mm_set1_epi8(0x7f))));
  }
  return marcas;
}

#if defined(__x86_64__) || defined(__i386__)
// Sem lambdas: elas não herdariam as instruções do AVX2.
__attribute__((target("avx2"))) static inline MarcasDoNome marcar_nome_avx2(const char* p) {
  __m256i x[2] = {_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)),
                  _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32))};
  uint64_t aspas[2], barras[2], fora[2];
  for (int i = 0; i < 2; ++i) {
    aspas[i] = static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(x[i], _mm256_set1_epi8('"'))));
    barras[i] = static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(x[i], _mm256_set1_epi8('\\'))));
    fora[i] = static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_or_si256(
        _mm256_cmpgt_epi8(_mm256_set1_epi8(0x20), x[i]), _mm256_cmpeq_epi8(x[i], _mm256_set1_epi8(0x7f)))));
  }
  return {aspas[0] | aspas[1] << 32, barras[0] | barras[1] << 32, fora[0] | fora[1] << 32};
}
#else
static inline MarcasDoNome marcar_nome_avx2(const char* p) { return marcar_nome(p); }
#endif

// Para conferir todos os escapes de um nome de uma vez: onde estão, nos 64
// bytes a partir de p, os 'u', os '0', os algarismos hexadecimais minúsculos
// e os que podem abrir o byte de um \u00hh de U+0080 a U+00FF ('8' a 'f').
struct MarcasDosEscapes {
  uint64_t u, zero, hexadecimal, alto;
};

static inline MarcasDosEscapes marcar_escapes(const char* p) {
  MarcasDosEscapes marcas{0, 0, 0, 0};
  for (int i = 0; i < 4; ++i) {
    __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i));
    auto entre = [x](char de, char ate) {
      return _mm_and_si128(_mm_cmpgt_epi8(x, _mm_set1_epi8(static_cast<char>(de - 1))),
                           _mm_cmplt_epi8(x, _mm_set1_epi8(static_cast<char>(ate + 1))));
    };
    auto juntar = [i](uint64_t* todas, __m128i marcados) {
      *todas |= uint64_t{static_cast<uint32_t>(_mm_movemask_epi8(marcados))} << (16 * i);
    };
    __m128i letras = entre('a', 'f');
    juntar(&marcas.u, _mm_cmpeq_epi8(x, _mm_set1_epi8('u')));
    juntar(&marcas.zero, _mm_cmpeq_epi8(x, _mm_set1_epi8('0')));
    juntar(&marcas.hexadecimal, _mm_or_si128(entre('0', '9'), letras));
    juntar(&marcas.alto, _mm_or_si128(entre('8', '9'), letras));
  }
  return marcas;
}

#if defined(__x86_64__) || defined(__i386__)
__attribute__((target("avx2"))) static inline uint64_t juntar_metades_avx2(__m256i primeira, __m256i segunda) {
  return static_cast<uint32_t>(_mm256_movemask_epi8(primeira)) |
         uint64_t{static_cast<uint32_t>(_mm256_movemask_epi8(segunda))} << 32;
}

__attribute__((target("avx2"))) static inline __m256i marcar_entre_avx2(__m256i x, char de, char ate) {
  return _mm256_and_si256(_mm256_cmpgt_epi8(x, _mm256_set1_epi8(static_cast<char>(de - 1))),
                          _mm256_cmpgt_epi8(_mm256_set1_epi8(static_cast<char>(ate + 1)), x));
}

__attribute__((target("avx2"))) static inline MarcasDosEscapes marcar_escapes_avx2(const char* p) {
  __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
  __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
  __m256i letras_a = marcar_entre_avx2(a, 'a', 'f'), letras_b = marcar_entre_avx2(b, 'a', 'f');
  return {juntar_metades_avx2(_mm256_cmpeq_epi8(a, _mm256_set1_epi8('u')), _mm256_cmpeq_epi8(b, _mm256_set1_epi8('u'))),
          juntar_metades_avx2(_mm256_cmpeq_epi8(a, _mm256_set1_epi8('0')), _mm256_cmpeq_epi8(b, _mm256_set1_epi8('0'))),
          juntar_metades_avx2(_mm256_or_si256(marcar_entre_avx2(a, '0', '9'), letras_a),
                              _mm256_or_si256(marcar_entre_avx2(b, '0', '9'), letras_b)),
          juntar_metades_avx2(_mm256_or_si256(marcar_entre_avx2(a, '8', '9'), letras_a),
                              _mm256_or_si256(marcar_entre_avx2(b, '8', '9'), letras_b))};
}
#else
static inline MarcasDosEscapes marcar_escapes_avx2(const char* p) { return marcar_escapes(p); }
#endif

// Se cada barra de `barras` (nenhuma depois do byte 58, para que o escape
// inteiro esteja nos 64 marcados) abre um \u00hh de U+0080 a U+00FF, como
// eh_escape_latino conferiria uma por uma: todas de uma vez, sem um laço
// cuja saída a CPU erraria a cada nome.
template <bool LARGAS>
static inline bool conferir_escapes_latinos(const char* p, uint64_t barras) {
  MarcasDosEscapes marcas;
  if constexpr (LARGAS) marcas = marcar_escapes_avx2(p);
  else marcas = marcar_escapes(p);
  uint64_t errados = (barras << 1 & ~marcas.u) | (barras << 2 & ~marcas.zero) | (barras << 3 & ~marcas.zero) |
                     (barras << 4 & ~marcas.alto) | (barras << 5 & ~marcas.hexadecimal);
  return errados == 0;
}

template <bool LARGAS>
static bool consumir_nome_curto(Cursor* cursor, std::string* nome, bool decodificar) {
  const char* p = cursor->atual;
  if (cursor->fim - p < 128) return false;
  MarcasDoNome marcas;
  if constexpr (LARGAS) marcas = marcar_nome_avx2(p);
  else marcas = marcar_nome(p);
  if (marcas.aspas == 0) return false;
  unsigned fim_do_nome = static_cast<unsigned>(__builtin_ctzll(marcas.aspas));
  uint64_t antes = (uint64_t{1} << fim_do_nome) - 1;
  if (marcas.fora & antes) return false;
  uint64_t barras = marcas.barras & antes;
  uint32_t alto_hex, baixo_hex;
  if (!decodificar) {
    // Só conferido: cada barra tem de abrir um escape que a decodificação
    // aceitaria, e nada é escrito.
    if (barras >> 59 == 0) {
      if (barras != 0 && !conferir_escapes_latinos<LARGAS>(p, barras)) return false;
    } else {
      for (; barras != 0; barras &= barras - 1)
        if (!eh_escape_latino(p + __builtin_ctzll(barras), &alto_hex, &baixo_hex)) return false;
    }
    nome->clear();
    cursor->atual = p + fim_do_nome + 1;
    return true;
  }
  // Cada trecho comum vai com uma cópia de 64 bytes, de tamanho fixo: o que
  // passa do trecho é sobrescrito pelo seguinte ou fica de fora do nome.
  char decodificado[128];
  size_t usados = 0;
  unsigned de = 0;
  for (; barras != 0; barras &= barras - 1) {
    unsigned barra = static_cast<unsigned>(__builtin_ctzll(barras));
    std::memcpy(decodificado + usados, p + de, 64);
    usados += barra - de;
    if (!eh_escape_latino(p + barra, &alto_hex, &baixo_hex)) return false;
    decodificado[usados] = static_cast<char>(0xc0 | alto_hex >> 2);
    decodificado[usados + 1] = static_cast<char>(0x80 | (alto_hex & 3) << 4 | baixo_hex);
    usados += 2;
    de = barra + 6;  // os quatro algarismos não são barras: a próxima vem depois
  }
  std::memcpy(decodificado + usados, p + de, 64);
  usados += fim_do_nome - de;
  // O nome é reaproveitado de um registro para o outro: quando o novo cabe no
  // tamanho que ele já tem, basta copiar por cima e encolher, sem a volta
  // genérica do assign (que confere se o texto vem do próprio nome).
  if (usados <= nome->size()) {
    std::memcpy(nome->data(), decodificado, usados);
    nome->resize(usados);
  } else {
    nome->assign(decodificado, usados);
  }
  cursor->atual = p + fim_do_nome + 1;
  return true;
}
#else
template <bool LARGAS>
static bool consumir_nome_curto(Cursor*, std::string*, bool) { return false; }
#endif

// A divisa é o fim de um registro, o separador e o começo do seguinte.
static const std::string DIVISA = std::string(FECHA_REGISTRO) + ENTRE_REGISTROS + ANTES_DO_ID;

// O rascunho cresce até ter lugar para mais `minimo` bytes depois dos
// `usados`. Um nome comum cresce dobrando. Passando de 64 KiB, o nome é de
// um registro enorme (editado à mão), e o rascunho vai de uma vez ao maior
// tamanho que o nome ainda pode ter, o resto do registro na janela (até a
// próxima divisa), numa memória nova do tamanho exato: dobrando, ele chegaria
// ao dobro do nome, e a última cópia teria os dois na memória ao mesmo tempo.
static void crescer_rascunho(std::string* rascunho, size_t usados, const Cursor& cursor, size_t minimo) {
  if (rascunho->size() >= usados + minimo) return;
  size_t alvo = 2 * usados + 64;
  if (usados >= (size_t{64} << 10)) {
    std::string_view resto(cursor.atual, static_cast<size_t>(cursor.fim - cursor.atual));
    alvo = usados + std::max(std::min(resto.find(DIVISA), resto.size()), minimo);
  }
  if (alvo > rascunho->capacity()) {
    std::string maior;
    maior.reserve(alvo);
    maior.assign(*rascunho, 0, usados);
    rascunho->swap(maior);
  }
  rascunho->resize(alvo);
}

// Um texto como acrescentar_texto_json o escreve, decodificado no começo de
// *rascunho, com o tamanho em *tamanho. O rascunho é o próprio nome do
// investimento que o leitor reaproveita de um registro para o outro: a
// capacidade só cresce, nenhum nome pede memória nova, e o nome decodificado
// não é copiado de novo.
template <bool LARGAS>
static bool consumir_texto(Cursor* cursor, std::string* rascunho, size_t* tamanho, bool decodificar) {
  if (!consumir(cursor, "\"")) return false;
  if (consumir_nome_curto<LARGAS>(cursor, rascunho, decodificar)) {
    *tamanho = rascunho->size();
    return true;
  }
  size_t usados = 0;
  for (;;) {
    crescer_rascunho(rascunho, usados, *cursor, BLOCO);
    int comuns = copiar_comuns(cursor->atual, cursor->fim, rascunho->data() + usados);
    usados += static_cast<size_t>(comuns);
    cursor->atual += comuns;
    // Um trecho longo vai até onde cabe no rascunho; se passa, ele cresce
    // e a varredura segue.
    for (size_t espaco = 0, copiados = 0; comuns == BLOCO && copiados == espaco && cursor->atual < cursor->fim;) {
      crescer_rascunho(rascunho, usados, *cursor, 2 * BLOCO);
      espaco = std::min(static_cast<size_t>(cursor->fim - cursor->atual), rascunho->size() - usados);
      copiados = copiar_comuns_longos(cursor->atual, cursor->atual + espaco, rascunho->data() + usados);
      usados += copiados;
      cursor->atual += copiados;
    }
    if (consumir(cursor, "\"")) {
      *tamanho = usados;
      return true;
    }
    crescer_rascunho(rascunho, usados, *cursor, 4);
    // O escape mais comum de todos, o das letras acentuadas (U+0080 a
    // U+00FF, sempre \u00hh), vai direto a dois bytes de UTF-8.
    if (cursor->fim - cursor->atual >= 6 && std::memcmp(cursor->atual, "\\u00", 4) == 0) {
      uint32_t alto = VALOR_HEXADECIMAL[static_cast<unsigned char>(cursor->atual[4])];
      uint32_t baixo = VALOR_HEXADECIMAL[static_cast<unsigned char>(cursor->atual[5])];
      if (alto >= 8 && alto < 0x10 && baixo < 0x10) {
        rascunho->data()[usados] = static_cast<char>(0xc0 | alto >> 2);
        rascunho->data()[usados + 1] = static_cast<char>(0x80 | (alto & 3) << 4 | baixo);
        usados += 2;
        cursor->atual += 6;
        continue;
      }
    }
    if (!consumir(cursor, "\\") || cursor->atual == cursor->fim) return false;
    uint32_t caractere;
    switch (char escape = *cursor->atual++) {
      case '"': case '\\': caractere = static_cast<uint32_t>(escape); break;
      case 'b': caractere = '\b'; break;
      case 'f': caractere = '\f'; break;
      case 'n': caractere = '\n'; break;
      case 'r': caractere = '\r'; break;
      case 't': caractere = '\t'; break;
      case 'u':
        if (!consumir_escape_unicode(cursor, &caractere)) return false;
        break;
      default: return false;
    }
    usados += codificar_utf8(caractere, rascunho->data() + usados);
  }
}

// Um registro sem membros extras; sem `com_nome`, o nome fica vazio. Um
// nome longo ou com escapes raros é decodificado mesmo assim, para ser
// conferido pelo caminho de sempre, e só então esvaziado.
template <bool LARGAS>
static bool consumir_investimento(Cursor* cursor, Investimento* investimento, bool com_nome) {
  size_t tamanho_do_nome;
  if (!consumir(cursor, ANTES_DO_ID) || !consumir_inteiro(cursor, &investimento->id) ||
      !consumir(cursor, ANTES_DO_NOME) ||
      !consumir_texto<LARGAS>(cursor, &investimento->nome, &tamanho_do_nome, com_nome) ||
      !consumir(cursor, ANTES_DO_VALOR) || !consumir_inteiro(cursor, &investimento->valor) ||
      !consumir(cursor, FECHA_REGISTRO))
    return false;
  investimento->nome.resize(com_nome ? tamanho_do_nome : 0);
  return true;
}

// O texto é lido aos pedaços numa janela pequena, que cabe no cache: um
// arquivo de qualquer tamanho custa a mesma memória. Cada pedaço é varrido só
// até a última divisa entre dois registros, '}, {"id": ', que na forma
// canônica não aparece em outro lugar (dentro de um nome toda aspa vem com
// barra invertida, e depois das aspas que fecham o nome vem ', "valor"'). O
// que passa da divisa espera o próximo pedaço. Um registro maior que a janela
// a faz crescer até caber: o arquivo que o programa gravou se lê de novo com
// a memória do maior registro, nunca com a do arquivo inteiro.
constexpr size_t TAMANHO_DA_JANELA = size_t{64} << 10;

// A janela é memória do malloc, e cresce com realloc: um bloco grande o glibc
// muda de tamanho trocando páginas de lugar (mremap), sem copiá-lo, e o
// registro enorme nunca está duas vezes na memória. Por isso ela pode crescer
// aos poucos, 1/16 de cada vez, e ficar do tamanho do registro.
using Janela = std::unique_ptr<char, decltype(&std::free)>;

static void crescer_janela(Janela* janela, size_t tamanho) {
  char* maior = static_cast<char*>(std::realloc(janela->get(), tamanho));
  if (maior == nullptr) throw std::bad_alloc();
  (void)janela->release();
  janela->reset(maior);
}

// Onde começa a última divisa do trecho que começa em `desde` ou depois
// (npos se não há). Procura de trás para a frente só o primeiro byte dela e
// só lá compara a divisa inteira: num registro longo, o rfind a compararia
// (uma chamada a memcmp) em cada byte do nome.
static size_t achar_ultima_divisa(std::string_view trecho, size_t desde) {
  auto inicio = std::make_reverse_iterator(trecho.begin() + static_cast<ptrdiff_t>(desde));
  for (auto p = trecho.rbegin(); (p = std::find(p, inicio, DIVISA[0])) != inicio; ++p) {
    size_t pos = static_cast<size_t>(inicio - p) - 1 + desde;
    if (trecho.substr(pos).starts_with(DIVISA)) return pos;
  }
  return std::string_view::npos;
}

template <bool LARGAS>
static inline __attribute__((always_inline)) LeituraCanonica percorrer_na_janela(const LerPedaco& ler,
                                                                                 const VisitarGravado& visitar,
                                                                                 size_t* entregues, size_t nomes) {
  Janela janela(nullptr, &std::free);
  size_t tamanho = TAMANHO_DA_JANELA;
  crescer_janela(&janela, tamanho);
  size_t inicio = 0, fim = 0;  // o trecho da janela ainda não varrido
  size_t conferido = 0;        // até onde se sabe que o registro incompleto é só ASCII imprimível
  bool acabou = false, abriu = false;
  Investimento investimento;
  *entregues = 0;
  while (!acabou) {
    char* dados = janela.get();
    std::memmove(dados, dados + inicio, fim - inicio);
    fim -= inicio;
    conferido = conferido > inicio ? conferido - inicio : 0;
    inicio = 0;
    if (fim == tamanho) {
      // Um registro maior que a janela. A forma escrita é toda de ASCII
      // imprimível: um byte fora dele não é registro nenhum, e a janela não
      // cresce atrás de lixo. Só o que chegou desde a última conferência é
      // conferido: um registro de megabytes não é relido a cada crescimento.
      if (std::any_of(dados + conferido, dados + fim, [](char c) { return c < 0x20 || c > 0x7e; }))
        return LeituraCanonica::desvio;
      conferido = fim;
      tamanho += tamanho / 16;
      crescer_janela(&janela, tamanho);
      dados = janela.get();
    }
    // O que sobrou da volta anterior não tem divisa inteira: a próxima, se
    // houver, termina no que chegar agora.
    size_t busca = fim < DIVISA.size() ? 0 : fim - DIVISA.size() + 1;
    ptrdiff_t lidos = ler(dados + fim, tamanho - fim);
    if (lidos < 0) return LeituraCanonica::falha;
    acabou = lidos == 0;
    fim += static_cast<size_t>(lidos);

    std::string_view trecho(dados, fim);
    if (!abriu && !trecho.empty() && !trecho.starts_with(ABRE_LISTA)) return LeituraCanonica::desvio;
    if (!acabou) {
      size_t divisa = achar_ultima_divisa(trecho, busca);
      if (divisa == std::string_view::npos) continue;
      trecho = trecho.substr(0, divisa + 1);
    }
    Cursor cursor{trecho.data(), trecho.data() + trecho.size()};
    if (!abriu && !consumir(&cursor, ABRE_LISTA)) return LeituraCanonica::desvio;
    abriu = true;
    while (cursor.atual < cursor.fim) {
      if (acabou && consumir(&cursor, FECHA_LISTA))
        return cursor.atual == cursor.fim ? LeituraCanonica::aceita : LeituraCanonica::desvio;
      if (*entregues > 0 && !consumir(&cursor, ENTRE_REGISTROS)) return LeituraCanonica::desvio;
      const char* comeco = cursor.atual;
      if (!consumir_investimento<LARGAS>(&cursor, &investimento, *entregues < nomes))
        return LeituraCanonica::desvio;
      visitar(investimento, std::string_view(comeco, static_cast<size_t>(cursor.atual - comeco)));
      ++*entregues;
    }
    inicio = static_cast<size_t>(cursor.atual - dados);
  }
  return LeituraCanonica::desvio;  // acabou sem o ']' final
}

// O laço inteiro existe em duas versões: a das instruções de sempre do
// x86-64 e uma com AVX2 e BMI (deslocamentos e contagens de bits sem
// registradores fixos, comparações de três operandos), escolhida na hora onde
// a CPU as tem. Tudo o que o laço chama por registro (números, literais, o
// nome) é expandido dentro de cada versão (flatten), para ser compilado com
// as instruções dela; o binário roda em qualquer x86-64.
__attribute__((flatten)) static LeituraCanonica percorrer_com_as_de_sempre(const LerPedaco& ler,
                                                                         const VisitarGravado& visitar,
                                                                         size_t* entregues, size_t nomes) {
  return percorrer_na_janela<false>(ler, visitar, entregues, nomes);
}

#if defined(__SSE2__) && (defined(__x86_64__) || defined(__i386__))
__attribute__((flatten, target("avx2,bmi,bmi2,popcnt,lzcnt"))) static LeituraCanonica percorrer_com_avx2(
    const LerPedaco& ler, const VisitarGravado& visitar, size_t* entregues, size_t nomes) {
  return percorrer_na_janela<true>(ler, visitar, entregues, nomes);
}
#else
static LeituraCanonica percorrer_com_avx2(const LerPedaco& ler, const VisitarGravado& visitar, size_t* entregues,
                                          size_t nomes) {
  return percorrer_com_as_de_sempre(ler, visitar, entregues, nomes);
}
#endif

LeituraCanonica percorrer_forma_canonica(const LerPedaco& ler, const VisitarGravado& visitar, size_t* entregues,
                                         size_t nomes) {
  return instrucoes_largas ? percorrer_com_avx2(ler, visitar, entregues, nomes)
                           : percorrer_com_as_de_sempre(ler, visitar, entregues, nomes);
}

bool achar_divisa(std::string_view trecho, Divisa* divisa) {
  size_t pos = trecho.find(DIVISA);
  if (pos == std::string_view::npos) return false;
  *divisa = Divisa{pos + std::strlen(FECHA_REGISTRO), pos + std::strlen(FECHA_REGISTRO) + std::strlen(ENTRE_REGISTROS)};
  return true;
}

// O pedaço vira uma lista inteira da forma escrita, com o '[' e o ']' que
// faltam postos em volta do que `ler` der.
LeituraCanonica percorrer_pedaco_canonico(const LerPedaco& ler, bool primeiro, bool ultimo,
                                          const VisitarGravado& visitar, size_t* entregues, size_t nomes) {
  bool falta_abrir = !primeiro, falta_fechar = !ultimo, acabou = false;
  auto ler_com_as_bordas = [&](char* destino, size_t espaco) -> ptrdiff_t {
    size_t postos = 0;
    if (falta_abrir) {
      destino[postos++] = ABRE_LISTA[0];
      falta_abrir = false;
    }
    if (!acabou && postos < espaco) {
      ptrdiff_t lidos = ler(destino + postos, espaco - postos);
      if (lidos < 0) return lidos;
      if (lidos > 0) return static_cast<ptrdiff_t>(postos) + lidos;
      acabou = true;
    }
    if (acabou && falta_fechar && postos < espaco) {
      destino[postos++] = FECHA_LISTA[0];
      falta_fechar = false;
    }
    return static_cast<ptrdiff_t>(postos);
  };
  return percorrer_forma_canonica(ler_com_as_bordas, visitar, entregues, nomes);
}

// ===========================================================================
// Um arquivo inteiro: o leitor rápido e, se ele desiste, o geral

// Lê o arquivo inteiro, do começo, e o entrega ao leitor geral.
static bool ler_com_o_leitor_geral(const ArquivoParaLer& arquivo, const VisitarGravado& visitar, std::string* erro) {
  int64_t medido = arquivo.voltar_ao_comeco() ? arquivo.medir() : -1;
  if (medido < 0) {
    *erro = arquivo.explicar_falha();
    return false;
  }
  size_t tamanho = static_cast<size_t>(medido);
  char* buffer = arquivo.obter_memoria(tamanho + simdjson::SIMDJSON_PADDING);
  if (buffer == nullptr) {
    *erro = arquivo.explicar_falha();
    return false;
  }
  size_t lidos = 0;
  while (lidos < tamanho) {
    ptrdiff_t n = arquivo.ler(buffer + lidos, tamanho - lidos);
    if (n < 0) {
      *erro = arquivo.explicar_falha();
      return false;
    }
    if (n == 0) break;  // o arquivo encolheu enquanto era lido
    lidos += static_cast<size_t>(n);
  }
  return decodificar_com_folga(buffer, lidos, tamanho + simdjson::SIMDJSON_PADDING, visitar, erro);
}

// Um arquivo que não começa com '[' (depois dos espaços e da marca de ordem
// de bytes) não pode ser uma lista: é recusado olhando só o começo, sem ler
// gigabytes para a memória. Devolve false com *erro nesse caso.
static bool comecar_como_lista(const ArquivoParaLer& arquivo, std::string* erro) {
  char bloco[4096];
  bool primeiro = true;
  if (!arquivo.voltar_ao_comeco()) {
    *erro = arquivo.explicar_falha();
    return false;
  }
  for (;;) {
    ptrdiff_t lidos = arquivo.ler(bloco, sizeof bloco);
    if (lidos < 0) {
      *erro = arquivo.explicar_falha();
      return false;
    }
    std::string_view trecho(bloco, static_cast<size_t>(lidos));
    if (primeiro && trecho.starts_with(MARCA_BOM)) trecho.remove_prefix(MARCA_BOM.size());
    primeiro = false;
    size_t inicio = trecho.find_first_not_of(" \t\r\n");
    if (lidos == 0 || inicio != std::string_view::npos)
      return descrever_comeco_que_nao_e_lista(lidos == 0 ? std::string_view() : trecho.substr(inicio), erro);
  }
}

bool ler_registros(const ArquivoParaLer& arquivo, const VisitarGravado& visitar, std::string* erro) {
  if (!arquivo.voltar_ao_comeco()) {
    *erro = arquivo.explicar_falha();
    return false;
  }
  size_t entregues;
  switch (percorrer_forma_canonica(arquivo.ler, visitar, &entregues)) {
    case LeituraCanonica::aceita: return true;
    case LeituraCanonica::falha: *erro = arquivo.explicar_falha(); return false;
    case LeituraCanonica::desvio: break;
  }
  if (entregues == 0 && !comecar_como_lista(arquivo, erro)) return false;
  auto entregar_o_resto = [&](Investimento& investimento, std::string_view como_gravado) {
    if (entregues > 0) --entregues;
    else visitar(investimento, como_gravado);
  };
  return ler_com_o_leitor_geral(arquivo, entregar_o_resto, erro);
}
