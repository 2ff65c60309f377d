// COFRALI: a tabela de texto simples das listagens.
#include "app_tabela.h"

#include "app_texto.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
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

// ===========================================================================
// Os números

std::string formatar_inteiro_128(__int128 numero) {
  unsigned __int128 absoluto = numero < 0 ? -static_cast<unsigned __int128>(numero) : numero;
  std::string algarismos;
  do {
    algarismos.push_back(static_cast<char>('0' + static_cast<int>(absoluto % 10)));
    absoluto /= 10;
  } while (absoluto != 0);
  if (numero < 0) algarismos.push_back('-');
  return std::string(algarismos.rbegin(), algarismos.rend());
}

std::string formatar_reais(__int128 reais) {
  std::string algarismos = formatar_inteiro_128(reais);
  const bool negativo = reais < 0;
  if (negativo) algarismos.erase(0, 1);
  std::string com_pontos;
  for (size_t i = 0; i < algarismos.size(); ++i) {
    if (i > 0 && (algarismos.size() - i) % 3 == 0) com_pontos += '.';
    com_pontos += algarismos[i];
  }
  return (negativo ? "-R$ " : "R$ ") + com_pontos;
}

// Em milésimos inteiros: uma parte de 64 bits vezes 2000 ainda cabe em 128
// bits, e nenhum double arredonda 0,05% para o lado errado.
std::string formatar_porcentagem(__int128 parte, __int128 todo) {
  const bool negativa = parte < 0;
  const unsigned __int128 absoluta = negativa ? -static_cast<unsigned __int128>(parte) : parte;
  const unsigned __int128 divisor = static_cast<unsigned __int128>(todo);
  const unsigned __int128 milesimos = (absoluta * 2000 + divisor) / (2 * divisor);
  std::string texto = formatar_inteiro_128(static_cast<__int128>(milesimos / 10));
  texto += ',';
  texto += static_cast<char>('0' + static_cast<int>(milesimos % 10));
  texto += '%';
  return negativa && milesimos != 0 ? '-' + texto : texto;
}

// Sem laço: a quantidade de bits dá a de algarismos, a menos de um, que a
// comparação com a potência de dez acerta. Um laço erraria a saída a cada
// número de tamanho diferente do anterior, e na listagem isso pesa mais que a
// conta.
size_t contar_caracteres(int64_t numero) {
  static constexpr auto POTENCIAS = [] {
    std::array<uint64_t, 20> potencias{};
    potencias[0] = 1;
    for (size_t i = 1; i < potencias.size(); ++i) potencias[i] = potencias[i - 1] * 10;
    return potencias;
  }();
  uint64_t absoluto = numero < 0 ? 0 - static_cast<uint64_t>(numero) : static_cast<uint64_t>(numero);
  uint64_t pelo_menos_um = absoluto | 1;  // o zero tem um algarismo, como o um
  size_t aproximado = static_cast<size_t>(std::bit_width(pelo_menos_um)) * 1233 >> 12;  // 1233/4096 ≈ log10(2)
  return aproximado + 1 - (pelo_menos_um < POTENCIAS[aproximado]) + (numero < 0);
}

// Os oito algarismos de um número menor que 10^8, com zeros à esquerda, num
// inteiro cujos bytes na memória estão na ordem em que se escrevem: dois
// grupos de quatro, cada um dividido em dois de dois, cada um em dois de um,
// todos ao mesmo tempo (as divisões por 100 e por 10 são multiplicações, que
// valem para números desses tamanhos).
static uint64_t algarismos_em_oito(uint64_t numero) {
  uint64_t grupos = numero / 10000 | (numero % 10000) << 32;
  uint64_t centenas = (grupos * 10486 >> 20) & 0x0000007f0000007f;
  grupos = centenas | (grupos - centenas * 100) << 16;
  uint64_t dezenas = (grupos * 103 >> 10) & 0x000f000f000f000f;
  grupos = dezenas | (grupos - dezenas * 10) << 8;
  return grupos + 0x3030303030303030;
}

// A célula já sabe onde o número acaba, e ele vai direto para a linha. Quase
// todo número tem menos de nove algarismos e sai numa cópia só; os outros,
// dois algarismos por vez, de trás para a frente.
void escrever_numero_antes_de(char* fim, int64_t numero, size_t caracteres) {
  uint64_t absoluto = numero < 0 ? 0 - static_cast<uint64_t>(numero) : static_cast<uint64_t>(numero);
  size_t algarismos = caracteres - (numero < 0);
  if (std::endian::native == std::endian::little && absoluto < 100000000) {
    uint64_t oito = algarismos_em_oito(absoluto);
    char texto[8];
    std::memcpy(texto, &oito, 8);
    std::memcpy(fim - algarismos, texto + 8 - algarismos, algarismos);
  } else {
    static constexpr auto PARES = [] {
      std::array<char, 200> pares{};
      for (int i = 0; i < 100; ++i) {
        pares[static_cast<size_t>(2 * i)] = static_cast<char>('0' + i / 10);
        pares[static_cast<size_t>(2 * i + 1)] = static_cast<char>('0' + i % 10);
      }
      return pares;
    }();
    char* p = fim;
    for (; absoluto >= 100; absoluto /= 100) {
      p -= 2;
      std::memcpy(p, &PARES[2 * (absoluto % 100)], 2);
    }
    if (absoluto >= 10) {
      p -= 2;
      std::memcpy(p, &PARES[2 * absoluto], 2);
    } else {
      *--p = static_cast<char>('0' + absoluto);
    }
  }
  if (numero < 0) *(fim - caracteres) = '-';
}

// ===========================================================================
// A tabela dos investimentos

Tabela comecar_tabela_de_investimentos() { return comecar_tabela({"id", "nome", "valor"}, {true, false, true}); }

void medir_investimento(Tabela* tabela, const Investimento& investimento, std::string* rascunho) {
  medir_linha(tabela, std::array<Celula, 3>{Celula{{}, contar_caracteres(investimento.id)},
                                            Celula{{}, medir_nome_escapado(investimento.nome, rascunho)},
                                            Celula{{}, contar_caracteres(investimento.valor)}});
}

void escrever_linha_de_investimento(const Tabela& tabela, const Investimento& investimento, std::string* rascunho,
                                    std::string* saida) {
  size_t largura_do_nome;
  std::string_view nome = escapar_nome_se_preciso(investimento.nome, rascunho, &largura_do_nome);
  size_t caracteres_do_id = contar_caracteres(investimento.id);
  size_t caracteres_do_valor = contar_caracteres(investimento.valor);
  size_t coluna_do_id = std::max(tabela.larguras[0], caracteres_do_id);
  size_t folga_do_nome = std::max(tabela.larguras[1], largura_do_nome) - largura_do_nome;
  size_t coluna_do_valor = std::max(tabela.larguras[2], caracteres_do_valor);
  size_t comeco = saida->size();
  saida->resize(comeco + coluna_do_id + 2 + nome.size() + folga_do_nome + 2 + coluna_do_valor + 1, ' ');
  char* p = saida->data() + comeco + coluna_do_id;
  escrever_numero_antes_de(p, investimento.id, caracteres_do_id);
  p += 2;
  std::memcpy(p, nome.data(), nome.size());
  p += nome.size() + folga_do_nome + 2 + coluna_do_valor;
  escrever_numero_antes_de(p, investimento.valor, caracteres_do_valor);
  *p = '\n';
}

void escrever_linha_de_investimento_aos_pedacos(const Tabela& tabela, const Investimento& investimento,
                                                std::string* saida, const std::function<void()>& entregar) {
  char id[20], valor[20];  // "-9223372036854775808" tem 20
  size_t caracteres_do_id = static_cast<size_t>(std::to_chars(id, id + sizeof id, investimento.id).ptr - id);
  size_t caracteres_do_valor =
      static_cast<size_t>(std::to_chars(valor, valor + sizeof valor, investimento.valor).ptr - valor);
  comecar_celula(tabela, 0, caracteres_do_id, saida, entregar);
  saida->append(id, caracteres_do_id);
  terminar_celula(tabela, 0, caracteres_do_id, saida, entregar);
  comecar_celula(tabela, 1, 0, saida, entregar);
  size_t largura = acrescentar_escapado_aos_pedacos(saida, investimento.nome, 0, entregar);
  terminar_celula(tabela, 1, largura, saida, entregar);
  comecar_celula(tabela, 2, caracteres_do_valor, saida, entregar);
  saida->append(valor, caracteres_do_valor);
  terminar_celula(tabela, 2, caracteres_do_valor, saida, entregar);
}
