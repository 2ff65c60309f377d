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

// Textos que já estão prontos para a tabela, como os títulos: só falta medi-los.
static std::vector<Celula> medir_celulas(const std::vector<std::string>& textos) {
  std::vector<Celula> celulas;
  for (const std::string& texto : textos) celulas.push_back({texto, medir_largura(texto)});
  return celulas;
}

void escrever_titulos(const Tabela& tabela, std::string* saida) {
  escrever_linha(tabela, medir_celulas(tabela.titulos), saida);
}

// Os traços vão direto para a linha, sem um texto de traços por coluna: a
// coluna de um nome de megabytes não pede outros megabytes só para eles.
void escrever_tracos(const Tabela& tabela, std::string* saida) {
  for (size_t coluna = 0; coluna < tabela.larguras.size(); ++coluna) {
    if (coluna > 0) saida->append(2, ' ');
    saida->append(tabela.larguras[coluna], '-');
  }
  saida->push_back('\n');
}

void escrever_cabecalho(const Tabela& tabela, std::string* saida) {
  escrever_titulos(tabela, saida);
  escrever_tracos(tabela, saida);
}
