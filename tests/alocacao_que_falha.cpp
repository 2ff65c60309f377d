// O operator new que conta as alocações (alocacao_que_falha.h).
#include "alocacao_que_falha.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {
std::atomic<long> faltam{0};
std::atomic<bool> falhou{false};
}  // namespace

void falhar_alocacao_numero(long numero) {
  falhou = false;
  faltam = numero;
}

bool alocacao_falhou() { return falhou; }

void* operator new(std::size_t tamanho) {
  if (faltam.load(std::memory_order_relaxed) > 0 && faltam.fetch_sub(1) == 1) {
    falhou = true;
    throw std::bad_alloc();
  }
  if (void* memoria = std::malloc(tamanho == 0 ? 1 : tamanho)) return memoria;
  throw std::bad_alloc();
}

void* operator new[](std::size_t tamanho) { return ::operator new(tamanho); }
void operator delete(void* memoria) noexcept { std::free(memoria); }
void operator delete[](void* memoria) noexcept { std::free(memoria); }
void operator delete(void* memoria, std::size_t) noexcept { std::free(memoria); }
void operator delete[](void* memoria, std::size_t) noexcept { std::free(memoria); }

// As formas sem exceção também passam pela contagem, e todas as formas
// soltam com o mesmo free: uma alocação de um jeito e uma soltura de outro
// seriam um erro (o AddressSanitizer o aponta).
void* operator new(std::size_t tamanho, const std::nothrow_t&) noexcept {
  try {
    return ::operator new(tamanho);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void* operator new[](std::size_t tamanho, const std::nothrow_t&) noexcept {
  return ::operator new(tamanho, std::nothrow);
}
void operator delete(void* memoria, const std::nothrow_t&) noexcept { std::free(memoria); }
void operator delete[](void* memoria, const std::nothrow_t&) noexcept { std::free(memoria); }
