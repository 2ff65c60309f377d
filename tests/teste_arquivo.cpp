// O que é o arquivo de dados: a forma que se lê e se grava (membros extras,
// registros que saem da forma gravada), os links que levam a ele e o que não
// é um arquivo comum. (A regra dos arquivos de teste da gravação está no
// DESENVOLVIMENTO.md, "Os testes".)
#include "programa.h"

#include <cstring>
#include <filesystem>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

using Arquivo = TesteComDiretorio;

TEST_F(Arquivo, MembrosExtrasSobrevivemAGravacao) {
  preparar("\xef\xbb\xbf[{\"obs\": \"comprado \\u00e0 vista\", \"id\": 1, \"valor\": 5, \"nome\": \"a\", "
           "\"tags\": [1.50, {\"k\": null}]}]");
  Execucao execucao = rodar("2\n1\nb\n\n");
  EXPECT_EQ(execucao.erros, "");
  EXPECT_EQ(ler_arquivo(arquivo()),
            R"([{"id": 1, "nome": "b", "valor": 5, "obs": "comprado \u00e0 vista", "tags": [1.50, {"k": null}]}])");
}

// Dois registros na forma que o programa grava e o terceiro não (editado à
// mão): cada registro conta uma vez no total, na tabela e no arquivo novo.
TEST_F(Arquivo, ArquivoQueSaiDaFormaGravadaNoMeioContaCadaRegistroUmaVez) {
  preparar(R"([{"id": 1, "nome": "a\u00e7", "valor": 10}, {"id": 2, "nome": "b", "valor": 20}, )"
           R"({"id":3, "nome": "c", "valor": 30, "obs": [1]}, {"id": 4, "nome": "d", "valor": 40}])");
  Execucao execucao = rodar("4\nnovo\n5\n");
  EXPECT_EQ(execucao.erros, "");
  const std::string inicio = tela_inicial("100",
                                          "  id  nome      valor\n"
                                          "----  ------  -------\n"
                                          "   1  aç           10\n"
                                          "   2  b            20\n"
                                          "   3  c            30\n"
                                          "   4  d            40\n");
  EXPECT_EQ(execucao.saida.substr(0, inicio.size()), inicio);
  EXPECT_EQ(ler_arquivo(arquivo()),
            R"([{"id": 1, "nome": "a\u00e7", "valor": 10}, {"id": 2, "nome": "b", "valor": 20}, )"
            R"({"id": 3, "nome": "c", "valor": 30, "obs": [1]}, {"id": 4, "nome": "d", "valor": 40}, )"
            R"({"id": 5, "nome": "novo", "valor": 5}])");
}

// Através de um link simbólico, a gravação troca o alvo (criado se não
// existe) e o link continua sendo link.
TEST_F(Arquivo, LinkSimbolicoContinuaLinkEOAlvoRecebeOConteudo) {
  if (sob_o_wine()) GTEST_SKIP() << "links simbólicos do POSIX";
  struct Caso {
    std::string alvo;      // para onde o link aponta, a partir do diretório
    bool alvo_existe;
  };
  // Um alvo de nome tão longo quanto o sistema aceita ainda é gravado: o
  // temporário tem nome próprio, curto, e não o do alvo com um sufixo. Só o
  // diretório das versões, com o nome do alvo e mais um pouco, não cabe: a
  // gravação acontece, com o aviso.
  const std::string longo = "dados/" + std::string(250, 'l') + ".json";
  const std::string sem_versao_do_longo =
      "cofrali: aviso: gravando 'investimentos.json': a versão anterior não pôde ser guardada em 'dados/." +
      std::string(250, 'l') + ".json.versoes': nome de arquivo longo demais; a mudança foi feita, mas não poderá "
      "ser desfeita\n";
  for (const Caso& caso : {Caso{"dados/real.json", true}, Caso{"novo.json", false}, Caso{longo, true}}) {
    SCOPED_TRACE(caso.alvo);
    std::filesystem::remove_all(diretorio);
    std::filesystem::create_directories(diretorio + "/dados");
    if (caso.alvo_existe) gravar_arquivo(diretorio + "/" + caso.alvo, "[]");
    std::filesystem::create_symlink(caso.alvo, arquivo());
    Execucao execucao = rodar("4\nx\n1\n");
    // Um link para um alvo que ainda não existe é, para quem abre, um
    // diretório sem o arquivo de dados.
    EXPECT_EQ(execucao.erros, caso.alvo == longo ? sem_versao_do_longo
                              : caso.alvo_existe ? ""
                                                 : aviso_sem_arquivo(diretorio));
    EXPECT_TRUE(std::filesystem::is_symlink(arquivo()));
    EXPECT_EQ(ler_arquivo(diretorio + "/" + caso.alvo), R"([{"id": 1, "nome": "x", "valor": 1}])");
    std::vector<std::string> nomes = listar_diretorio(diretorio);
    EXPECT_EQ(nomes.size(), caso.alvo_existe ? 2u : 3u) << testing::PrintToString(nomes);
    if (caso.alvo_existe) {
      EXPECT_EQ(listar_diretorio(diretorio + "/dados"),
                std::vector<std::string>{std::filesystem::path(caso.alvo).filename().string()});
    }
    // A versão fica ao lado do alvo, com o nome dele, como a trava.
    if (caso.alvo == "dados/real.json") {
      std::vector<std::string> versoes;
      for (const auto& entrada : std::filesystem::directory_iterator(diretorio + "/dados/.real.json.versoes"))
        if (entrada.path().extension() == ".json") versoes.push_back(entrada.path().filename().string());
      EXPECT_EQ(versoes.size(), 1u);
    }
  }
}

// Uma cadeia de links relativos: cada um vale a partir do diretório em que
// está, não do diretório de trabalho.
TEST_F(Arquivo, CadeiaDeLinksRelativosLevaAoAlvoDeVerdade) {
  if (sob_o_wine()) GTEST_SKIP() << "links simbólicos do POSIX";
  std::filesystem::create_directories(diretorio + "/sub");
  std::filesystem::create_directories(diretorio + "/dados");
  gravar_arquivo(diretorio + "/dados/real.json", "[]");
  std::filesystem::create_symlink("sub/l1", arquivo());
  std::filesystem::create_symlink("l2", diretorio + "/sub/l1");
  std::filesystem::create_symlink("../dados/real.json", diretorio + "/sub/l2");
  Execucao execucao = rodar("4\nx\n1\n");
  EXPECT_EQ(execucao.erros, "");
  EXPECT_EQ(ler_arquivo(diretorio + "/dados/real.json"), R"([{"id": 1, "nome": "x", "valor": 1}])");
  EXPECT_TRUE(std::filesystem::is_symlink(arquivo()));
  EXPECT_TRUE(std::filesystem::is_symlink(diretorio + "/sub/l1"));
  EXPECT_TRUE(std::filesystem::is_symlink(diretorio + "/sub/l2"));
  EXPECT_EQ(listar_diretorio(diretorio), (std::vector<std::string>{"dados", "investimentos.json", "sub"}));
  EXPECT_EQ(listar_diretorio(diretorio + "/dados"), std::vector<std::string>{"real.json"});
}

// ---------------------------------------------------------------------------
// Só um arquivo comum é lido: o resto é recusado na hora, sem esperar por
// ninguém, com status 1 na abertura.

struct CasoNaoComum {
  std::string descricao;
  std::function<void(const std::string& caminho)> criar;
  std::string erro;
};

TEST_F(Arquivo, OQueNaoEArquivoComumERecusadoNaHora) {
  const CasoNaoComum casos[] = {
      {"diretório", [](const std::string& c) { std::filesystem::create_directory(c); },
       "é um diretório, não um arquivo"},
      {"FIFO", [](const std::string& c) { EXPECT_EQ(mkfifo(c.c_str(), 0644), 0); },
       "não é um arquivo comum, é um pipe nomeado (FIFO)"},
      {"socket",
       [](const std::string& c) {
         int soquete = socket(AF_UNIX, SOCK_STREAM, 0);
         struct sockaddr_un endereco = {};
         endereco.sun_family = AF_UNIX;
         ASSERT_LT(c.size(), sizeof endereco.sun_path);
         std::strcpy(endereco.sun_path, c.c_str());
         ASSERT_EQ(bind(soquete, reinterpret_cast<sockaddr*>(&endereco), sizeof endereco), 0);
         close(soquete);
       },
       "não é um arquivo comum (é um socket ou um dispositivo sem ninguém do outro lado)"},
      {"link para um dispositivo",
       [](const std::string& c) { std::filesystem::create_symlink("/dev/null", c); },
       "não é um arquivo comum, é um dispositivo"},
  };
  for (const CasoNaoComum& caso : casos) {
    if (sob_o_wine() && caso.descricao != "diretório") {
      pular_caso(caso.descricao, "FIFO, socket e dispositivo são do POSIX");
      continue;
    }
    SCOPED_TRACE(caso.descricao);
    caso.criar(arquivo());
    // Pela sessão, que mata o programa se ele travar: um FIFO sem escritor
    // prenderia a leitura para sempre.
    Sessao sessao = iniciar_sessao(diretorio);
    Execucao execucao = encerrar_sessao(&sessao);
    EXPECT_EQ(execucao.saida, abertura());
    EXPECT_EQ(execucao.erros, PREFIXO_LEITURA + caso.erro + "\n" + SAIDA_PARA_ARQUIVO_RUIM);
    EXPECT_EQ(execucao.status, 1);
    std::filesystem::remove(arquivo());
  }
}

}  // namespace
