// COFRALI: a tabela de texto simples das listagens.
#include "app_tabela.h"

#include "app_texto.h"

#include <algorithm>
#include <cstring>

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
  // são copiados por cima: uma chamada só por linha, numa listagem que pode
  // ter um milhão delas.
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

// Acrescenta `quantos` vezes `c` aos pedaços de até 64 KiB, com `entregar`
// depois de cada um: os espaços e os traços da coluna de um nome de
// megabytes não existem inteiros.
static void acrescentar_repetido(std::string* saida, size_t quantos, char c, const std::function<void()>& entregar) {
  constexpr size_t PEDACO = size_t{1} << 16;
  while (quantos > 0) {
    size_t agora = std::min(quantos, PEDACO);
    saida->append(agora, c);
    quantos -= agora;
    entregar();
  }
}

// O que falta para a célula de `largura` colunas ocupar a coluna.
static size_t folga_da_celula(const Tabela& tabela, size_t coluna, size_t largura) {
  return std::max(tabela.larguras[coluna], largura) - largura;
}

void comecar_celula(const Tabela& tabela, size_t coluna, size_t largura, std::string* saida,
                    const std::function<void()>& entregar) {
  if (coluna > 0) saida->append(2, ' ');
  if (tabela.numerica[coluna]) acrescentar_repetido(saida, folga_da_celula(tabela, coluna, largura), ' ', entregar);
}

void terminar_celula(const Tabela& tabela, size_t coluna, size_t largura, std::string* saida,
                     const std::function<void()>& entregar) {
  if (!tabela.numerica[coluna]) acrescentar_repetido(saida, folga_da_celula(tabela, coluna, largura), ' ', entregar);
  if (coluna + 1 == tabela.larguras.size()) saida->push_back('\n');
}

void escrever_titulos(const Tabela& tabela, std::string* saida, const std::function<void()>& entregar) {
  for (size_t coluna = 0; coluna < tabela.titulos.size(); ++coluna) {
    size_t largura = medir_largura(tabela.titulos[coluna]);
    comecar_celula(tabela, coluna, largura, saida, entregar);
    saida->append(tabela.titulos[coluna]);
    terminar_celula(tabela, coluna, largura, saida, entregar);
  }
}

void escrever_tracos(const Tabela& tabela, std::string* saida, const std::function<void()>& entregar) {
  for (size_t coluna = 0; coluna < tabela.larguras.size(); ++coluna) {
    if (coluna > 0) saida->append(2, ' ');
    acrescentar_repetido(saida, tabela.larguras[coluna], '-', entregar);
  }
  saida->push_back('\n');
}

void escrever_cabecalho(const Tabela& tabela, std::string* saida) {
  auto nada = [] {};
  escrever_titulos(tabela, saida, nada);
  escrever_tracos(tabela, saida, nada);
}
