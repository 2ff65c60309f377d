// COFRALI: os núcleos do leitor rápido, que olham muitos bytes de uma vez.
// Só app_json_leitor_rapido.cpp e app_json_simd.cpp o incluem.
//
//   oito bytes num inteiro    carregar_oito, marcar_iguais, marcar_menores,
//   (em qualquer CPU)         marcar_maiores, contar_algarismos,
//                             converter_algarismos, contar_comuns
//   um bloco de um nome       copiar_comuns, BLOCO (16 bytes com SSE2, 8 sem)
//   um trecho longo           CopiarComunsLongos: copiar_comuns_longos_em_blocos
//                             e copiar_comuns_longos_avx2, com cpu_tem_avx2
//                             para escolher (em app_json_simd.cpp)
//   os 64 bytes de um nome    MarcasDoNome, marcar_nome, marcar_nome_avx2
//   curto (com SSE2)          MarcasDosEscapes, marcar_escapes,
//                             marcar_escapes_avx2, conferir_escapes_latinos
//
// O que o laço do registro chama está aqui, inline, e não no .cpp: as duas
// versões do laço (app_json_leitor_rapido.cpp) expandem tudo dentro de si
// para compilá-lo com as instruções de cada uma, e só expandem o que veem.
//
// Nomes e números são varridos oito bytes por vez, dentro de um inteiro de 64
// bits (o primeiro byte no menos significativo): num arquivo grande, o que
// custa é decidir byte a byte onde termina cada um.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#include <immintrin.h>
#endif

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

size_t copiar_comuns_longos_em_blocos(const char* p, const char* fim, char* destino);
// Onde o compilador não conhece o AVX2, ela vai em blocos, e cpu_tem_avx2
// diz sempre que não.
#if defined(__SSE2__) && (defined(__x86_64__) || defined(__i386__))
__attribute__((target("avx2"))) size_t copiar_comuns_longos_avx2(const char* p, const char* fim, char* destino);
#else
size_t copiar_comuns_longos_avx2(const char* p, const char* fim, char* destino);
#endif
bool cpu_tem_avx2();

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
// eh_escape_latino (app_json_leitor_rapido.cpp) conferiria uma por uma:
// todas de uma vez, sem um laço cuja saída a CPU erraria a cada nome.
template <bool LARGAS>
static inline bool conferir_escapes_latinos(const char* p, uint64_t barras) {
  MarcasDosEscapes marcas;
  if constexpr (LARGAS) marcas = marcar_escapes_avx2(p);
  else marcas = marcar_escapes(p);
  uint64_t errados = (barras << 1 & ~marcas.u) | (barras << 2 & ~marcas.zero) | (barras << 3 & ~marcas.zero) |
                     (barras << 4 & ~marcas.alto) | (barras << 5 & ~marcas.hexadecimal);
  return errados == 0;
}
#endif
