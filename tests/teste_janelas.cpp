// --listar numa ordem com janelas e trechos pequenos (tests/chaves_de_teste.h):
// uma lista de um mega passa por dezenas de janelas, e cada janela sai em
// dezenas de trechos montados por threads. A saída tem de ser a mesma, byte
// a byte, que numa janela só, e as linhas na ordem pedida.
#include "app_json_escrita.h"
#include "app_tela_da_lista.h"
#include "chaves_de_teste.h"
#include "nomes_enormes.h"
#include "utilidades.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

// Uns 20 mil registros (mais de 512 KiB: lidos em partes) com nomes de
// acentos, escapes, emoji e caracteres largos, valores repetidos (os empates
// ficam na ordem do arquivo) que passam de 2^11 (a ordenação por raiz anda
// mais de um algarismo) e ids fora de ordem.
std::vector<Investimento> lista_variada(size_t quantos) {
  const std::vector<std::string> nomes = {"Ação PETR4", "cafe\u0301", "Tesouro Selic 2029", "日本株", "CDB\t",
                                          "fundo 🚀", "x", "\x1b[31mvermelho", "LCI \"aspas\""};
  std::vector<Investimento> lista;
  for (size_t i = 0; i < quantos; ++i) {
    Investimento investimento;
    investimento.id = static_cast<int64_t>((i * 7919) % quantos) + 1;
    investimento.nome = nomes[i % nomes.size()] + " " + std::to_string(i % 37);
    investimento.valor = static_cast<int64_t>((i * 104729) % 5003) * 997 - 1000000;
    lista.push_back(investimento);
  }
  return lista;
}

class Janelas : public ::testing::Test {
 protected:
  void SetUp() override {
    char modelo[] = "/tmp/cofrali-janelas-XXXXXX";
    ASSERT_NE(mkdtemp(modelo), nullptr);
    diretorio = modelo;
  }
  void TearDown() override {
    usar_janela(0, 0);
    std::filesystem::remove_all(diretorio);
  }

  void preparar(const std::vector<Investimento>& lista) {
    std::ofstream(diretorio + "/investimentos.json", std::ios::binary) << codificar_investimentos(lista);
  }

  // O que mostrar_lista escreve na saída padrão, que vai para um arquivo
  // enquanto ela roda.
  std::string listar(Ordem ordem) {
    const std::string caminho = diretorio + "/saida.txt";
    int arquivo = open(caminho.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    EXPECT_GE(arquivo, 0);
    int antes = dup(1);
    descarregar_saida();
    dup2(arquivo, 1);
    close(arquivo);
    ConsultaDaLista consulta;
    consulta.ordem = ordem;
    size_t mostrados = 0;
    std::string erro;
    EXPECT_TRUE(mostrar_lista(diretorio + "/investimentos.json", consulta, &mostrados, &erro)) << erro;
    descarregar_saida();
    dup2(antes, 1);
    close(antes);
    std::ifstream lido(caminho, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(lido), {});
  }

  std::string diretorio;
};

// Os ids das linhas da tabela, na ordem em que saíram (o id é a primeira
// coluna; as duas primeiras linhas são os títulos, a última é a conta).
std::vector<int64_t> ids_das_linhas(const std::string& saida) {
  std::vector<int64_t> ids;
  size_t linha = 0;
  for (size_t comeco = 0, fim; (fim = saida.find('\n', comeco)) != std::string::npos; comeco = fim + 1, ++linha)
    if (linha >= 2 && saida.find(", total R$", comeco) > fim)
      ids.push_back(std::stoll(saida.substr(comeco, fim - comeco)));
  return ids;
}

// A ordem esperada, feita aqui: a ordenação estável da biblioteca padrão.
std::vector<int64_t> ids_na_ordem(std::vector<Investimento> lista, Ordem ordem) {
  std::stable_sort(lista.begin(), lista.end(), [ordem](const Investimento& a, const Investimento& b) {
    return ordem == Ordem::valor ? a.valor > b.valor : a.id < b.id;
  });
  std::vector<int64_t> ids;
  for (const Investimento& investimento : lista) ids.push_back(investimento.id);
  return ids;
}

TEST_F(Janelas, MuitasJanelasEMuitosTrechosDaoAMesmaSaidaQueUmaSo) {
  std::vector<Investimento> com_pontas = lista_variada(20000);
  com_pontas[5].valor = INT64_MIN;  // chave e posição não cabem em 64 bits: a ordenação por comparação
  com_pontas[17].valor = INT64_MAX;
  com_pontas[17].id = INT64_MIN;
  com_pontas[5].id = INT64_MAX;
  struct Caso {
    std::string descricao;
    std::vector<Investimento> lista;
    uint64_t janela, trecho;
  };
  const Caso casos[] = {
      {"nomes variados", lista_variada(20000), 4096, 512},
      {"um trecho por registro", lista_variada(20000), 32768, 1},
      {"as pontas dos 64 bits", com_pontas, 8192, 1024},
  };
  for (const Caso& caso : casos) {
    preparar(caso.lista);
    for (Ordem ordem : {Ordem::valor, Ordem::id, Ordem::nome}) {
      usar_janela(0, 0);
      const std::string numa_so = listar(ordem);
      usar_janela(caso.janela, caso.trecho);
      const std::string em_muitas = listar(ordem);
      EXPECT_EQ(em_muitas, numa_so) << caso.descricao;
      if (ordem != Ordem::nome) {
        EXPECT_EQ(ids_das_linhas(em_muitas), ids_na_ordem(caso.lista, ordem)) << caso.descricao;
      }
    }
  }
}

// Com um nome enorme, a coluna dele passa de qualquer janela: cada registro
// vai numa janela só dele, e a linha sai aos pedaços, como na listagem.
TEST_F(Janelas, NomeMaiorQueAJanelaSaiInteiroNaOrdem) {
  std::vector<Investimento> lista = lista_variada(60);
  const std::vector<std::string> enormes = nomes_enormes();
  for (size_t i = 0; i < enormes.size(); ++i) lista[i * 10 + 1].nome = enormes[i];
  preparar(lista);
  for (Ordem ordem : {Ordem::valor, Ordem::id}) {
    usar_janela(0, 0);
    const std::string numa_so = listar(ordem);
    usar_janela(4096, 512);
    const std::string em_muitas = listar(ordem);
    EXPECT_EQ(em_muitas, numa_so);
    EXPECT_EQ(ids_das_linhas(em_muitas), ids_na_ordem(lista, ordem));
  }
}

}  // namespace
