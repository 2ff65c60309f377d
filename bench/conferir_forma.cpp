// Confere que um arquivo está, do primeiro ao último byte, na forma escrita
// que o leitor rápido lê: a medição só mede o caminho de todo dia se o
// arquivo que ela gera for desses. Uso: conferir_forma ARQUIVO; sai com 0 se
// o leitor rápido aceita o arquivo inteiro, e 1 se não.
#include "app_json.h"

#include <cstdio>

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  FILE* arquivo = std::fopen(argv[1], "rb");
  if (arquivo == nullptr) return 2;
  size_t entregues = 0;
  auto ler = [arquivo](char* destino, size_t espaco) {
    size_t lidos = std::fread(destino, 1, espaco, arquivo);
    return std::ferror(arquivo) ? ptrdiff_t{-1} : static_cast<ptrdiff_t>(lidos);
  };
  LeituraCanonica leitura = percorrer_forma_canonica(ler, [](const Investimento&, std::string_view) {}, &entregues);
  std::fclose(arquivo);
  if (leitura == LeituraCanonica::aceita) return 0;
  std::fprintf(stderr, "%s: o leitor rápido desistiu depois de %zu registros\n", argv[1], entregues);
  return 1;
}
