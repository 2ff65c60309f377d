// Falhas: arquivos ruins em cada ação, entradas ruins em cada prompt, o
// arquivo mudado por fora entre duas ações e o programa morto no meio de
// gravações. Em nenhum caso o arquivo pode se perder ou sair misturado.
#include "app.h"
#include "programa.h"

#include <chrono>
#include <filesystem>
#include <iostream>
#include <random>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const std::string TRES =
    R"([{"id": 1, "nome": "a", "valor": 10}, {"id": 2, "nome": "b", "valor": 20}, {"id": 3, "nome": "c", "valor": 30}])";
const std::string PROMPT_MENU = "Digite uma opção: ";
const std::string PREFIXO_LEITURA = "cofrali: erro: lendo 'investimentos.json': ";

struct ArquivoRuim {
  std::string conteudo;
  std::string erro;  // a mensagem depois de "lendo 'investimentos.json': "
};

const std::string FECHAMENTO =
    "JSON malformado: uma lista ou um objeto não se fecha (o arquivo acaba antes da hora, ou há "
    "colchetes, chaves ou conteúdo a mais)";

const std::vector<ArquivoRuim>& arquivos_ruins() {
  static const std::vector<ArquivoRuim> casos = {
      {"", "o arquivo não tem nenhum valor JSON (está vazio ou só tem espaços)"},
      {" \n\t\r\n ", "o arquivo não tem nenhum valor JSON (está vazio ou só tem espaços)"},
      {R"([{"id": 1, "nome": "a", "valor": 10}, {"id": 2, "no)", "um texto abre aspas e não as fecha"},
      {R"([{"id": 1, "nome": "a", "valor": 10}, )", FECHAMENTO},
      {R"([{"id": 1, "nome": "a", "valor": 10}] lixo)", FECHAMENTO},
      {R"([{"id": 1, "nome": "a", "valor": 10}]])", "linha 1, coluna 38: há conteúdo depois do fim da lista"},
      {"[\n  {\"id\": 1, \"nome\": \"a\", \"valor\": 1},\n  {\"id\": 2, \"nome\": \"b\", \"valor\": 1}\n]]",
       "linha 4, coluna 2: há conteúdo depois do fim da lista"},
      {R"({"id": 1, "nome": "a", "valor": 10})", "o conteúdo deveria ser uma lista JSON ([...]), mas é um objeto"},
      {R"([{"id": 1, "nome": "a", "valor": 10}, "b"])",
       "elemento 2: deveria ser um objeto com id, nome e valor, mas é um texto"},
      {R"([{"nome": "a", "valor": 10}])", "elemento 1: falta o membro 'id'"},
      {R"([{"id": 1, "valor": 10}])", "elemento 1: falta o membro 'nome'"},
      {R"([{"id": 1, "nome": "a"}])", "elemento 1: falta o membro 'valor'"},
      {R"([{"id": "1", "nome": "a", "valor": 10}])",
       "elemento 1, membro 'id': deveria ser um número inteiro, mas é um texto"},
      {R"([{"id": 1.0, "nome": "a", "valor": 10}])",
       "elemento 1, membro 'id': deveria ser um número inteiro, mas é 1.0"},
      {R"([{"id": true, "nome": "a", "valor": 10}])",
       "elemento 1, membro 'id': deveria ser um número inteiro, mas é um booleano"},
      {R"([{"id": null, "nome": "a", "valor": 10}])",
       "elemento 1, membro 'id': deveria ser um número inteiro, mas é null"},
      {R"([{"id": 1, "nome": 7, "valor": 10}])", "elemento 1, membro 'nome': deveria ser um texto, mas é um número"},
      {R"([{"id": 1, "nome": 7.5, "valor": 10}])", "elemento 1, membro 'nome': deveria ser um texto, mas é um número"},
      {R"([{"id": 1, "nome": true, "valor": 10}])",
       "elemento 1, membro 'nome': deveria ser um texto, mas é um booleano"},
      {R"([{"id": 1, "nome": null, "valor": 10}])", "elemento 1, membro 'nome': deveria ser um texto, mas é null"},
      {R"([{"id": 1, "nome": "a", "valor": "10"}])",
       "elemento 1, membro 'valor': deveria ser um número inteiro, mas é um texto"},
      {R"([{"id": 1, "nome": "a", "valor": 10.5}])",
       "elemento 1, membro 'valor': deveria ser um número inteiro, mas é 10.5"},
      {R"([{"id": 1, "nome": "a", "valor": false}])",
       "elemento 1, membro 'valor': deveria ser um número inteiro, mas é um booleano"},
      {R"([{"id": 1, "nome": "a", "valor": null}])",
       "elemento 1, membro 'valor': deveria ser um número inteiro, mas é null"},
      {R"([{"id": 1, "nome": "a", "valor": 18446744073709551616}])",
       "elemento 1, membro 'valor': o número 18446744073709551616 está fora do intervalo de 64 bits"},
      {"[{\"id\": 1, \"nome\": \"a\xe9\", \"valor\": 10}]", "linha 1, coluna 22: o arquivo não é texto UTF-8 válido"},
      {R"([{"id": 1, "nome": "a\q", "valor": 10}])", "linha 1, coluna 25, elemento 1, membro 'nome': texto com escape inválido"},
      {R"([{"id": 1, "nome": "a\u12", "valor": 10}])",
       "linha 1, coluna 27, elemento 1, membro 'nome': texto com escape inválido"},
  };
  return casos;
}

using Falhas = TesteComDiretorio;

TEST_F(Falhas, ArquivoRuimNaAberturaEncerraComStatusUm) {
  for (const ArquivoRuim& caso : arquivos_ruins()) {
    SCOPED_TRACE(caso.conteudo);
    preparar(caso.conteudo);
    Execucao execucao = rodar("1\n");
    EXPECT_EQ(execucao.saida, abertura());
    EXPECT_EQ(execucao.erros, PREFIXO_LEITURA + caso.erro + "\n");
    EXPECT_EQ(execucao.status, 1);
    EXPECT_EQ(ler_arquivo(arquivo()), caso.conteudo);
    EXPECT_EQ(listar_diretorio(diretorio), std::vector<std::string>{"investimentos.json"});
  }
}

TEST_F(Falhas, ArquivoSemPermissaoDeLeitura) {
  if (geteuid() == 0) GTEST_SKIP() << "como root as permissões não barram a leitura";
  preparar(TRES);
  chmod(arquivo().c_str(), 0200);
  Execucao execucao = rodar("");
  EXPECT_EQ(execucao.erros, PREFIXO_LEITURA + "permissão negada\n");
  EXPECT_EQ(execucao.status, 1);
}

// Cada ação com o arquivo estragado por fora depois da abertura: a ação é
// abandonada com a mensagem, nada é gravado e o menu volta.
TEST_F(Falhas, ArquivoEstragadoDepoisDaAberturaAbandonaCadaAcao) {
  // Cada ação: a escolha e os pares prompt / linha que vêm depois dela.
  const std::vector<std::pair<std::string, std::vector<std::pair<std::string, std::string>>>> acoes = {
      {"1\n", {}},
      {"2\n", {{"Qual investimento deseja alterar:", "1\n"}}},
      {"3\n", {{"Digite o id do investimento a excluir: ", "1\n"}}},
      {"4\n", {{"Nome do investimento: ", "novo\n"}, {"Valor do investimento: ", "5\n"}}},
  };
  std::vector<ArquivoRuim> casos = arquivos_ruins();
  casos.push_back({"<diretório>", "é um diretório, não um arquivo"});
  for (const auto& [escolha, passos] : acoes) {
    preparar(TRES);
    Sessao sessao = iniciar_sessao(diretorio);
    ASSERT_TRUE(esperar_texto(&sessao, PROMPT_MENU));
    for (const ArquivoRuim& caso : casos) {
      SCOPED_TRACE(escolha + caso.conteudo);
      if (caso.conteudo == "<diretório>") {
        std::filesystem::remove(arquivo());
        std::filesystem::create_directory(arquivo());
      } else {
        preparar(caso.conteudo);
      }
      digitar(&sessao, escolha);
      for (const auto& [prompt, linha] : passos) {
        ASSERT_TRUE(esperar_texto(&sessao, prompt));
        digitar(&sessao, linha);
      }
      size_t antes = sessao.lido.size();
      ASSERT_TRUE(esperar_texto(&sessao, PROMPT_MENU));
      // Depois da ação só o menu de novo: nem tabela, nem confirmação. (Sem
      // prompts na ação, o separador que segue a escolha também vem aqui.)
      EXPECT_EQ(sessao.lido.substr(antes), (passos.empty() ? SEPARADOR : "") + menu_no_fim());
      if (caso.conteudo == "<diretório>") {
        EXPECT_TRUE(std::filesystem::is_directory(arquivo()));
        std::filesystem::remove(arquivo());
      } else {
        EXPECT_EQ(ler_arquivo(arquivo()), caso.conteudo);
      }
    }
    Execucao execucao = encerrar_sessao(&sessao);
    EXPECT_EQ(execucao.status, 0);
    std::string esperado;
    for (const ArquivoRuim& caso : casos) esperado += PREFIXO_LEITURA + caso.erro + "\n";
    EXPECT_EQ(execucao.erros, esperado);
    EXPECT_EQ(listar_diretorio(diretorio), std::vector<std::string>{});
  }
}

TEST_F(Falhas, MudancaPorForaEntreDuasAcoesEVistaNaProxima) {
  preparar(TRES);
  Sessao sessao = iniciar_sessao(diretorio);
  ASSERT_TRUE(esperar_texto(&sessao, PROMPT_MENU));
  preparar(R"([{"id": 7, "nome": "de fora\u001b[2J\u0007\b\r", "valor": 70}])");
  digitar(&sessao, "1\n");
  ASSERT_TRUE(esperar_texto(&sessao, PROMPT_MENU));
  EXPECT_NE(sessao.lido.find("   7  de fora\\x1b[2J\\x07\\x08\\r       70\n"), std::string::npos);
  // A ação seguinte trabalha sobre o arquivo novo, e a mensagem mostra o
  // nome com escapes.
  digitar(&sessao, "3\n7\n");
  ASSERT_TRUE(esperar_texto(&sessao, PROMPT_MENU));
  EXPECT_NE(sessao.lido.find("O investimento {'id': 7, 'nome': 'de fora\\x1b[2J\\x07\\x08\\r', 'valor': 70} "
                             "foi excluído com sucesso!\n"),
            std::string::npos);
  Execucao execucao = encerrar_sessao(&sessao);
  EXPECT_EQ(execucao.erros, "");
  EXPECT_EQ(ler_arquivo(arquivo()), "[]");
}

// Cada entrada ruim em cada prompt. Nos prompts de nome quase tudo é um nome
// válido; nos de número e no menu, nada disto é.
TEST_F(Falhas, EntradaRuimEmCadaPrompt) {
  const std::vector<std::string> ruins = {
      "",    "   ",  "abc",  "1.5", "1,5",    "--1", "1__0", "_1", "1_", "99999999999999999999",
      "\xff", std::string("1\0", 2), std::string(3 << 20, '9') + "x",
  };
  // Scripts com um buraco ("@") onde a entrada ruim entra.
  struct Caso {
    std::string script;
    bool eh_nome;  // o buraco é um nome: qualquer UTF-8 válido é aceito
  };
  const Caso scripts[] = {
      {"@\n", false},       {"2\n@\nx\n5\n", false}, {"2\n1\n@\n5\n", true}, {"2\n1\nx\n@\n", false},
      {"3\n@\n", false},    {"4\n@\n5\n", true},     {"4\nx\n@\n", false},
  };
  for (const Caso& caso : scripts) {
    for (const std::string& ruim : ruins) {
      std::string script = caso.script;
      script.replace(script.find('@'), 1, ruim);
      SCOPED_TRACE(caso.script + " com " + ruim.substr(0, 30));
      preparar(TRES);
      Execucao execucao = rodar(script);
      EXPECT_EQ(execucao.status, 0);
      bool utf8_ruim = ruim == "\xff";
      bool aceito = (caso.eh_nome && !utf8_ruim) ||
                    // Linhas vazias são válidas: no menu, no valor da edição (mantém o valor)
                    (ruim.empty() && (caso.script == "@\n" || caso.script == "2\n1\nx\n@\n")) ||
                    // e qualquer linha que não é chave no menu só traz o menu de volta.
                    (caso.script == "@\n" && !utf8_ruim);
      if (!aceito) {
        EXPECT_EQ(ler_arquivo(arquivo()), TRES);
        EXPECT_EQ(std::count(execucao.erros.begin(), execucao.erros.end(), '\n'), 1) << execucao.erros;
        EXPECT_LT(execucao.erros.size(), 300u);
      } else {
        EXPECT_EQ(execucao.erros, "");
      }
      if (caso.eh_nome && !utf8_ruim) {
        std::vector<Investimento> lista;
        std::string erro;
        ASSERT_TRUE(decodificar_investimentos(*ler_arquivo(arquivo()), &lista, &erro)) << erro;
        const Investimento& mudado = caso.script[0] == '2' ? lista[0] : lista.back();
        EXPECT_EQ(mudado.nome, ruim.empty() && caso.script[0] == '2' ? "a" : ruim);
      }
      EXPECT_EQ(listar_diretorio(diretorio), std::vector<std::string>{"investimentos.json"});
    }
  }
}

// Mata o programa em momentos ao acaso durante a gravação de um arquivo
// grande: o que fica no disco é sempre a lista velha ou a nova, inteira.
TEST_F(Falhas, MortoNoMeioDaGravacaoDeixaOVelhoOuONovo) {
  std::vector<Investimento> lista;
  for (int64_t i = 1; i <= 300000; ++i)
    lista.push_back({i, "investimento número " + std::to_string(i) + (i % 7 == 0 ? " ação 🚀" : ""),
                     (i % 3 == 0 ? -1 : 1) * i * 37, {}});
  const std::string velho = codificar_investimentos(lista);
  lista.push_back({300001, "novo", 5, {}});
  const std::string novo = codificar_investimentos(lista);
  const std::string entrada = "4\nnovo\n5\n";

  // Quanto dura uma execução inteira, para espalhar as mortes por ela.
  preparar(velho);
  auto inicio = std::chrono::steady_clock::now();
  ASSERT_EQ(rodar(entrada).status, 0);
  auto duracao = std::chrono::steady_clock::now() - inicio;
  ASSERT_EQ(ler_arquivo(arquivo()), novo);

  std::mt19937 sorteio(20261214);
  int velhos = 0, novos = 0, temporarios = 0;
  const int RODADAS = 40;
  for (int rodada = 0; rodada < RODADAS; ++rodada) {
    preparar(velho);
    Sessao sessao = iniciar_sessao(diretorio);
    digitar(&sessao, entrada);
    fechar_entrada(&sessao);
    // A gravação fica no fim da execução, depois das leituras: as mortes se
    // concentram na segunda metade.
    long micros = std::chrono::duration_cast<std::chrono::microseconds>(duracao).count();
    std::uniform_int_distribution<long> momento(micros / 2, micros * 11 / 10);
    usleep(static_cast<useconds_t>(momento(sorteio)));
    kill(sessao.processo, SIGKILL);
    encerrar_sessao(&sessao);

    std::optional<std::string> ficou = ler_arquivo(arquivo());
    ASSERT_TRUE(ficou == velho || ficou == novo) << "rodada " << rodada << ": " << (ficou ? ficou->size() : 0) << " bytes";
    (ficou == velho ? velhos : novos)++;
    // No máximo um temporário a mais por morte, com o nome dos temporários.
    std::vector<std::string> nomes = listar_diretorio(diretorio);
    int sobras = 0;
    for (const std::string& nome : nomes) {
      if (nome == "investimentos.json") continue;
      EXPECT_TRUE(nome.starts_with("investimentos.json.tmp-")) << nome;
      ++sobras;
    }
    ASSERT_LE(sobras, temporarios + 1);
    temporarios = sobras;
  }
  // Uma gravação depois de todas as mortes não tropeça no que sobrou delas.
  preparar(velho);
  Execucao execucao = rodar(entrada);
  EXPECT_EQ(execucao.erros, "");
  EXPECT_EQ(ler_arquivo(arquivo()), novo);
  std::cout << "[ mortes ] " << RODADAS << " rodadas: " << velhos << " deixaram o conteúdo velho, " << novos
            << " o novo, " << temporarios << " temporários sobraram\n";
  EXPECT_GT(velhos + novos, 0);
}

}  // namespace
