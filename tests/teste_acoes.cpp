// Editar, excluir e criar: o que aparece na tela e os bytes que ficam no
// arquivo, inclusive quando a entrada não serve.
#include "app_json.h"
#include "programa.h"

#include <filesystem>
#include <optional>

namespace {

class Acoes : public TesteComDiretorio {
 protected:
  std::string sessao(const std::string& acao) { return sessao_com_tres(acao); }
};

// --- Editar -----------------------------------------------------------------

// A edição muda só o que foi digitado (uma linha vazia mantém o que havia,
// um nome só de espaços é um nome), mostra o registro como ficou e regrava o
// arquivo inteiro na forma escrita, mesmo sem mudança nenhuma.
struct CasoEdicao {
  std::string descricao, antes, entrada, mostrado, depois;
};

TEST_F(Acoes, EditarMudaSoOQueFoiDigitadoEMostraORegistro) {
  const CasoEdicao casos[] = {
      {"nome e valor", TRES, "2\n2\nbê 'x'\n-7\n", "{'id': 2, 'nome': \"bê 'x'\", 'valor': -7}\n",
       R"([{"id": 1, "nome": "a", "valor": 10}, {"id": 2, "nome": "b\u00ea 'x'", "valor": -7}, {"id": 3, "nome": "c", "valor": 30}])"},
      {"linhas vazias: nada muda, mas o arquivo volta à forma escrita",
       "[\n {\"valor\": 10, \"nome\": \"a\", \"id\": 1}\n]\n", "2\n1\n\n\n", "{'id': 1, 'nome': 'a', 'valor': 10}\n",
       R"([{"id": 1, "nome": "a", "valor": 10}])"},
      {"nome só de espaços e valor com sinal e sublinhado", TRES, "2\n 3 \n   \n+1_000\n",
       "{'id': 3, 'nome': '   ', 'valor': 1000}\n",
       R"([{"id": 1, "nome": "a", "valor": 10}, {"id": 2, "nome": "b", "valor": 20}, {"id": 3, "nome": "   ", "valor": 1000}])"},
      {"números nas pontas dos 64 bits", R"([{"id": 9223372036854775807, "nome": "x", "valor": 1}])",
       "2\n9223372036854775807\n\n-9223372036854775808\n",
       "{'id': 9223372036854775807, 'nome': 'x', 'valor': -9223372036854775808}\n",
       R"([{"id": 9223372036854775807, "nome": "x", "valor": -9223372036854775808}])"},
      {"id negativo", R"([{"id": -3, "nome": "x", "valor": 1}])", "2\n-3\n\n-5\n",
       "{'id': -3, 'nome': 'x', 'valor': -5}\n", R"([{"id": -3, "nome": "x", "valor": -5}])"},
  };
  for (const CasoEdicao& caso : casos) {
    SCOPED_TRACE(caso.descricao);
    preparar(caso.antes);
    Execucao execucao = rodar(caso.entrada);
    EXPECT_NE(execucao.saida.find(EDITAR + caso.mostrado + menu_no_fim() + "\n"), std::string::npos);
    EXPECT_EQ(execucao.erros, "");
    EXPECT_EQ(execucao.status, 0);
    EXPECT_EQ(ler_arquivo(arquivo()), caso.depois);
  }
  // A tela inteira, uma vez.
  preparar(TRES);
  EXPECT_EQ(rodar("2\n2\nbê 'x'\n-7\n").saida, sessao(EDITAR + "{'id': 2, 'nome': \"bê 'x'\", 'valor': -7}\n"));
}

// Um id que nenhum registro tem: os prompts aparecem, nada é mostrado na
// saída padrão nem gravado, e a saída de erros diz que o id não existe (o
// status no fim é 1: um script sabe que a mudança não aconteceu). Na edição o
// valor nem é convertido; com a lista vazia, nem o id.
struct CasoIdInexistente {
  std::optional<std::string> arquivo;  // nullopt: não há arquivo
  std::string entrada;
  std::string prompts;
  std::string id;  // como a mensagem o mostra
};

TEST_F(Acoes, IdInexistenteEDitoNaSaidaDeErrosENadaEGravado) {
  const std::string vazia = "  id  nome      valor\n----  ------  -------\n";
  const CasoIdInexistente casos[] = {
      {TRES, "2\n9\nnovo\nnão é número\n", EDITAR, "9"},
      {TRES, "3\n-1\n", EXCLUIR, "-1"},
      {TRES, "3\n 0_7 \n", EXCLUIR, "7"},
      {"[]", "2\nxyz\nnome\n1\n", EDITAR, "'xyz'"},
      {"[]", "3\n1\n", EXCLUIR, "1"},
      {std::nullopt, "2\n1\n\n\n", EDITAR, "1"},
      {std::nullopt, "3\nabc\n", EXCLUIR, "'abc'"},
  };
  for (const CasoIdInexistente& caso : casos) {
    SCOPED_TRACE(caso.entrada);
    std::filesystem::remove(arquivo());
    if (caso.arquivo) preparar(*caso.arquivo);
    Execucao execucao = rodar(caso.entrada);
    const std::string inicio = caso.arquivo == TRES ? tela_inicial("60", TABELA_TRES) : tela_inicial("0", vazia);
    EXPECT_EQ(execucao.saida, inicio + menu() + caso.prompts + menu_no_fim() + "\n");
    EXPECT_EQ(execucao.erros, (caso.arquivo ? "" : aviso_sem_arquivo(diretorio)) +
                                  "cofrali: erro: nenhum investimento tem o id " + caso.id + "; nada foi alterado\n");
    EXPECT_EQ(execucao.status, 1);
    EXPECT_EQ(ler_arquivo(arquivo()), caso.arquivo);
  }
}

TEST_F(Acoes, EditarIdRepetidoMudaGravaEMostraCadaUm) {
  preparar(R"([{"id": 4, "nome": "x", "valor": 1}, {"id": 5, "nome": "y", "valor": 2}, {"id": 4, "nome": "z", "valor": 3}])");
  Execucao execucao = rodar("2\n4\n\n99\n");
  EXPECT_NE(execucao.saida.find(EDITAR + "{'id': 4, 'nome': 'x', 'valor': 99}\n{'id': 4, 'nome': 'z', 'valor': 99}\n"),
            std::string::npos);
  EXPECT_EQ(ler_arquivo(arquivo()), R"([{"id": 4, "nome": "x", "valor": 99}, {"id": 5, "nome": "y", "valor": 2}, {"id": 4, "nome": "z", "valor": 99}])");
}

// --- Excluir ----------------------------------------------------------------

TEST_F(Acoes, ExcluirIdRepetidoTiraTodosComUmaMensagemCada) {
  preparar(R"([{"id": 4, "nome": "x", "valor": 1}, {"id": 5, "nome": "y", "valor": 2}, {"id": 4, "nome": "z", "valor": 3}, {"id": 4, "nome": "w", "valor": 4}])");
  Execucao execucao = rodar("3\n4\n");
  EXPECT_NE(execucao.saida.find(EXCLUIR + "O investimento {'id': 4, 'nome': 'x', 'valor': 1} foi excluído com sucesso!\n"
                                          "O investimento {'id': 4, 'nome': 'z', 'valor': 3} foi excluído com sucesso!\n"
                                          "O investimento {'id': 4, 'nome': 'w', 'valor': 4} foi excluído com sucesso!\n" +
                                menu_no_fim()),
            std::string::npos);
  EXPECT_EQ(ler_arquivo(arquivo()), R"([{"id": 5, "nome": "y", "valor": 2}])");
}

// Num arquivo de megabytes, lido e copiado em partes: o id repetido em
// pedaços diferentes (no primeiro registro, no meio e no último) muda ou sai
// em todos, cada um com a sua confirmação, na ordem do arquivo; o novo id é
// o maior mais um, com o maior perto do fim; o resto fica byte a byte.
TEST_F(Acoes, IdRepetidoENovoIdNumArquivoGrande) {
  std::vector<Investimento> lista;
  for (int64_t i = 0; i < 60000; ++i) lista.push_back({i + 10, "investimento " + std::to_string(i), i, {}});
  const size_t repetidos[] = {0, 30000, 59999};
  for (size_t i : repetidos) lista[i] = {4, "repetido " + std::to_string(i), 1, {}};
  lista[59000].id = 1000000;
  struct Caso {
    const char* acao;
    std::string entrada, confirmacoes;
    std::vector<Investimento> depois;
  };
  std::vector<Investimento> editada = lista, sem_os_repetidos, com_o_novo = lista;
  std::string editados, excluidos;
  for (size_t i : repetidos) {
    editada[i].valor = 99;
    editados += "{'id': 4, 'nome': 'repetido " + std::to_string(i) + "', 'valor': 99}\n";
    excluidos += "O investimento {'id': 4, 'nome': 'repetido " + std::to_string(i) +
                 "', 'valor': 1} foi excluído com sucesso!\n";
  }
  for (const Investimento& investimento : lista)
    if (investimento.id != 4) sem_os_repetidos.push_back(investimento);
  com_o_novo.push_back({1000001, "novo", 5, {}});
  const Caso casos[] = {
      {"editar", "2\n4\n\n99\n", EDITAR + editados, editada},
      {"excluir", "3\n4\n", EXCLUIR + excluidos, sem_os_repetidos},
      {"criar", "4\nnovo\n5\n", CRIAR + em_verde("o {'id': 1000001, 'nome': 'novo', 'valor': 5} acaba de ser criado"),
       com_o_novo},
  };
  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.acao);
    preparar(codificar_investimentos(lista));
    Execucao execucao = rodar(caso.entrada);
    EXPECT_EQ(execucao.erros, "");
    EXPECT_EQ(execucao.status, 0);
    EXPECT_NE(execucao.saida.find(caso.confirmacoes + menu_no_fim()), std::string::npos);
    EXPECT_TRUE(ler_arquivo(arquivo()) == codificar_investimentos(caso.depois));
  }
}

// --- Criar ------------------------------------------------------------------

TEST_F(Acoes, CriarComValoresComSinalEEspacos) {
  preparar(TRES);
  Execucao execucao = rodar("4\nmenos\n-5\n4\n\n  +7 \n4\nsete\n\t7\n");
  EXPECT_EQ(execucao.saida,
            tela_inicial("60", TABELA_TRES) + menu() + CRIAR +
                em_verde("o {'id': 4, 'nome': 'menos', 'valor': -5} acaba de ser criado") + menu() + CRIAR +
                em_verde("o {'id': 5, 'nome': '', 'valor': 7} acaba de ser criado") + menu() + CRIAR +
                em_verde("o {'id': 6, 'nome': 'sete', 'valor': 7} acaba de ser criado") + menu_no_fim() + "\n");
  EXPECT_EQ(execucao.erros, "");
  EXPECT_EQ(ler_arquivo(arquivo()), R"([{"id": 1, "nome": "a", "valor": 10}, {"id": 2, "nome": "b", "valor": 20}, {"id": 3, "nome": "c", "valor": 30}, )"
                                    R"({"id": 4, "nome": "menos", "valor": -5}, {"id": 5, "nome": "", "valor": 7}, {"id": 6, "nome": "sete", "valor": 7}])");
}

// O novo id é o maior da lista mais um (1 sem arquivo): num arquivo gravado
// pelo programa, o do último; excluir o último e criar reusa o id dele, e um
// buraco no meio fica. Num arquivo editado à mão com os ids fora de ordem ou
// repetidos, um id novo nunca repete um que já existe (e excluir um id nunca
// leva junto um registro criado depois).
struct CasoNovoId {
  std::string descricao;
  std::optional<std::string> antes;
  std::string entrada, depois;
};

TEST_F(Acoes, NovoIdEOMaiorMaisUmENuncaRepete) {
  const std::string quatro_novos = "4\nn\n0\n4\nn\n0\n4\nn\n0\n4\nn\n0\n";
  const CasoNovoId casos[] = {
      {"sem arquivo", std::nullopt, "4\nprimeiro\n100\n", R"([{"id": 1, "nome": "primeiro", "valor": 100}])"},
      {"depois de excluir o último", TRES, "3\n3\n4\nnovo\n5\n",
       R"([{"id": 1, "nome": "a", "valor": 10}, {"id": 2, "nome": "b", "valor": 20}, {"id": 3, "nome": "novo", "valor": 5}])"},
      {"depois de excluir um do meio", TRES, "3\n2\n4\nnovo\n5\n",
       R"([{"id": 1, "nome": "a", "valor": 10}, {"id": 3, "nome": "c", "valor": 30}, {"id": 4, "nome": "novo", "valor": 5}])"},
      {"ids 5, 1", R"([{"id": 5, "nome": "a", "valor": 1}, {"id": 1, "nome": "b", "valor": 2}])", quatro_novos,
       R"([{"id": 5, "nome": "a", "valor": 1}, {"id": 1, "nome": "b", "valor": 2}, {"id": 6, "nome": "n", "valor": 0}, )"
       R"({"id": 7, "nome": "n", "valor": 0}, {"id": 8, "nome": "n", "valor": 0}, {"id": 9, "nome": "n", "valor": 0}])"},
      {"ids 3, 3", R"([{"id": 3, "nome": "a", "valor": 1}, {"id": 3, "nome": "b", "valor": 2}])", quatro_novos,
       R"([{"id": 3, "nome": "a", "valor": 1}, {"id": 3, "nome": "b", "valor": 2}, {"id": 4, "nome": "n", "valor": 0}, )"
       R"({"id": 5, "nome": "n", "valor": 0}, {"id": 6, "nome": "n", "valor": 0}, {"id": 7, "nome": "n", "valor": 0}])"},
      {"ids -1, -5", R"([{"id": -1, "nome": "a", "valor": 1}, {"id": -5, "nome": "b", "valor": 2}])", quatro_novos,
       R"([{"id": -1, "nome": "a", "valor": 1}, {"id": -5, "nome": "b", "valor": 2}, {"id": 0, "nome": "n", "valor": 0}, )"
       R"({"id": 1, "nome": "n", "valor": 0}, {"id": 2, "nome": "n", "valor": 0}, {"id": 3, "nome": "n", "valor": 0}])"},
  };
  for (const CasoNovoId& caso : casos) {
    SCOPED_TRACE(caso.descricao);
    std::filesystem::remove(arquivo());
    if (caso.antes) preparar(*caso.antes);
    Execucao execucao = rodar(caso.entrada);
    EXPECT_EQ(execucao.erros, caso.antes ? "" : aviso_sem_arquivo(diretorio));
    EXPECT_EQ(execucao.status, 0);
    EXPECT_EQ(ler_arquivo(arquivo()), caso.depois);
  }
}

// A tela de excluir o último e criar outro, que pega o id dele.
TEST_F(Acoes, ExcluirEDepoisCriarMostraCadaConfirmacao) {
  preparar(TRES);
  Execucao execucao = rodar("3\n3\n4\nnovo\n5\n1\n");
  EXPECT_EQ(execucao.saida,
            tela_inicial("60", TABELA_TRES) + menu() + EXCLUIR +
                "O investimento {'id': 3, 'nome': 'c', 'valor': 30} foi excluído com sucesso!\n" + menu() + CRIAR +
                em_verde("o {'id': 3, 'nome': 'novo', 'valor': 5} acaba de ser criado") + menu() +
                "  id  nome      valor\n----  ------  -------\n   1  a            10\n   2  b            20\n"
                "   3  novo          5\n" +
                menu_no_fim() + "\n");
  EXPECT_EQ(ler_arquivo(arquivo()), R"([{"id": 1, "nome": "a", "valor": 10}, {"id": 2, "nome": "b", "valor": 20}, {"id": 3, "nome": "novo", "valor": 5}])");
}

TEST_F(Acoes, CriarDepoisDoMaiorIdPossivelEAvisadoENaoGrava) {
  for (const std::string cheio : {R"([{"id": 9223372036854775807, "nome": "a", "valor": 1}])",
                                  R"([{"id": 9223372036854775807, "nome": "a", "valor": 1}, {"id": 1, "nome": "b", "valor": 2}])"}) {
    SCOPED_TRACE(cheio);
    preparar(cheio);
    Execucao execucao = rodar("4\nb\n2\n");
    EXPECT_EQ(execucao.erros,
              "cofrali: erro: um investimento tem o id 9223372036854775807, o maior possível; não há id para um novo\n");
    EXPECT_EQ(ler_arquivo(arquivo()), cheio);
    EXPECT_EQ(execucao.status, 1);
  }
}

TEST_F(Acoes, NomesDificeisNaMensagemENoArquivo) {
  preparar("[]");
  const std::string nome = "Ação d'\"x\" \\ \t\x1b[31m 🚀 中";
  Execucao execucao = rodar("4\n" + nome + "\n1\n");
  EXPECT_NE(execucao.saida.find(em_verde(
                "o {'id': 1, 'nome': 'Ação d\\'\"x\" \\\\ \\t\\x1b[31m 🚀 中', 'valor': 1} acaba de ser criado")),
            std::string::npos);
  EXPECT_EQ(ler_arquivo(arquivo()),
            R"([{"id": 1, "nome": "A\u00e7\u00e3o d'\"x\" \\ \t\u001b[31m \ud83d\ude80 \u4e2d", "valor": 1}])");
  // E volta igual: a listagem mostra o nome com os escapes de terminal.
  execucao = rodar("1\n");
  EXPECT_NE(execucao.saida.find("   1  Ação d'\"x\" \\ \\t\\x1b[31m 🚀 中        1\n"), std::string::npos);
}

// --- Entradas que não servem (a tabela de cada prompt está em teste_falhas.cpp) ---

TEST_F(Acoes, LinhaEnormeEResumidaNaMensagem) {
  preparar(TRES);
  const std::string enorme(3 << 20, '7');
  Execucao execucao = rodar("4\nnovo\n" + enorme + "x\n");
  EXPECT_EQ(execucao.erros, "cofrali: erro: '" + std::string(60, '7') + "'… (3145729 bytes)" +
                                " não é um número inteiro: digite só algarismos, com sinal opcional e _ entre eles se quiser (por exemplo "
      "1500, -20 ou 1_500)\n");
  EXPECT_EQ(ler_arquivo(arquivo()), TRES);
  // Um nome enorme é recusado com o limite (o arquivo se abre de novo com
  // pouca memória, em teste_protecao.cpp); um de 64 KiB, o limite, é criado.
  execucao = rodar("4\n" + enorme + "\n1\n");
  EXPECT_EQ(execucao.erros, "cofrali: erro: o nome digitado tem 3145728 bytes, e o limite é 65536 bytes; nada foi criado\n");
  EXPECT_EQ(ler_arquivo(arquivo()), TRES);
  const std::string limite(65536, '7');
  execucao = rodar("4\n" + limite + "\n1\n");
  EXPECT_EQ(execucao.erros, "");
  EXPECT_NE(ler_arquivo(arquivo())->find(R"(, {"id": 4, "nome": ")" + limite + R"(", "valor": 1}])"), std::string::npos);
}

struct CasoFimDaEntrada {
  std::string entrada;
  std::string prompts;
  std::string erro;  // o que ficou por fazer; vazio no menu
};

// A entrada que acaba no menu é o fim de uma sessão; a que acaba no meio de
// uma ação deixa a ação por fazer, e um script precisa saber: a mensagem diz
// qual, e o código de saída é 1.
TEST_F(Acoes, FimDaEntradaNoMeioDeUmaAcaoEDitoEDaStatus1) {
  const std::string alterado = "; nada foi alterado\n";
  const CasoFimDaEntrada casos[] = {
      {"", "", ""},
      {"1\n", TABELA_TRES, ""},
      {"2\n", "Qual investimento deseja alterar:", "a entrada terminou antes do id" + alterado},
      {"2\n1\n", "Qual investimento deseja alterar:Digite o novo nome: ", "a entrada terminou antes do novo nome" + alterado},
      {"2\n1\nx\n", EDITAR, "a entrada terminou antes do novo valor" + alterado},
      {"2\n1\nx", EDITAR, "a entrada terminou antes do novo valor" + alterado},
      {"3\n", EXCLUIR, "a entrada terminou antes do id; nada foi excluído\n"},
      {"4\n", "Nome do investimento: ", "a entrada terminou antes do nome; nada foi criado\n"},
      {"4\nx\n", CRIAR, "a entrada terminou antes do valor; nada foi criado\n"},
  };
  for (const CasoFimDaEntrada& caso : casos) {
    SCOPED_TRACE(caso.entrada);
    preparar(TRES);
    Execucao execucao = rodar(caso.entrada);
    if (caso.erro.empty()) {
      // No menu: a sessão termina limpa, depois do que a escolha mostrou.
      std::string antes = caso.entrada.empty() ? "" : menu() + caso.prompts;
      EXPECT_EQ(execucao.saida, tela_inicial("60", TABELA_TRES) + antes + menu_no_fim() + "\n");
      EXPECT_EQ(execucao.erros, "");
      EXPECT_EQ(execucao.status, 0);
    } else {
      EXPECT_EQ(execucao.saida, tela_inicial("60", TABELA_TRES) + menu() + caso.prompts + "\n");
      EXPECT_EQ(execucao.erros, "cofrali: erro: " + caso.erro);
      EXPECT_EQ(execucao.status, 1);
    }
    EXPECT_EQ(ler_arquivo(arquivo()), TRES);
  }
}

}  // namespace
