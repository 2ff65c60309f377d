// COFRALI: a varredura dos trechos longos de um nome, chamada por ponteiro
// (app_json_simd.h), e a pergunta à CPU que a escolhe.
#include "app_json_simd.h"

static bool eh_comum(char c) { return c >= 0x20 && c < 0x7f && c != '"' && c != '\\'; }

// O fim que não enche um bloco, um byte por vez.
static size_t copiar_resto_comum(const char* p, const char* fim, char* destino, size_t copiados) {
  while (p + copiados < fim && eh_comum(p[copiados])) {
    destino[copiados] = p[copiados];
    ++copiados;
  }
  return copiados;
}

size_t copiar_comuns_longos_em_blocos(const char* p, const char* fim, char* destino) {
  size_t copiados = 0;
  for (int comuns = BLOCO; fim - (p + copiados) >= BLOCO && comuns == BLOCO; copiados += static_cast<size_t>(comuns))
    comuns = copiar_comuns(p + copiados, fim, destino + copiados);
  if (fim - (p + copiados) >= BLOCO) return copiados;  // parou antes de um byte que não é comum
  return copiar_resto_comum(p, fim, destino, copiados);
}

#if defined(__SSE2__) && (defined(__x86_64__) || defined(__i386__))
__attribute__((target("avx2"))) size_t copiar_comuns_longos_avx2(const char* p, const char* fim, char* destino) {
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

bool cpu_tem_avx2() { return __builtin_cpu_supports("avx2"); }
#else
size_t copiar_comuns_longos_avx2(const char* p, const char* fim, char* destino) {
  return copiar_comuns_longos_em_blocos(p, fim, destino);
}
bool cpu_tem_avx2() { return false; }
#endif
