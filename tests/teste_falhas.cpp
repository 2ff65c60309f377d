// O que o usuário vê quando algo dá errado: arquivos ruins em cada ação,
// falhas do sistema com a mensagem e o status de cada uma, entradas ruins em
// cada prompt e o arquivo mudado por fora entre duas ações. Em nenhum caso o
// arquivo pode se perder ou sair misturado.
#include "app_json.h"
#include "app_texto.h"
#include "arquivos_ruins.h"
#include "programa.h"

#include <chrono>
#include <functional>
#include <filesystem>
#include <iostream>
#include <random>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {


using Falhas = TesteComDiretorio;

TEST_F(Falhas, ArquivoRuimNaAberturaEncerraComStatusUm) {
  for (const ArquivoRuim& caso : arquivos_ruins()) {
    SCOPED_TRACE(caso.conteudo);
    preparar(caso.conteudo);
    Execucao execucao = rodar("1\n");
    EXPECT_EQ(execucao.saida, abertura());
    EXPECT_EQ(execucao.erros, PREFIXO_LEITURA + caso.erro + "\n" + SAIDA_PARA_ARQUIVO_RUIM);
    EXPECT_EQ(execucao.status, 1);
    EXPECT_EQ(ler_arquivo(arquivo()), caso.conteudo);
    EXPECT_EQ(listar_diretorio(diretorio), std::vector<std::string>{"investimentos.json"});
  }
}

// Falhas do sistema: cada uma com a sua mensagem, em português, e o status
// de saída certo; nenhuma muda o arquivo.
struct FalhaDoSistema {
  std::string descricao;
  std::function<void(const std::string& diretorio, OpcoesExecucao*)> preparar;
  std::string entrada;
  std::string erros;
  int status;
};

TEST_F(Falhas, FalhasDoSistemaSaoExplicadas) {
  if (sob_o_wine()) GTEST_SKIP() << "permissões, limites e dispositivos do POSIX";
  const std::string nada_alterado = "; o arquivo ficou como estava\n";
  auto limitar_tamanho = [](const std::string& diretorio, OpcoesExecucao* opcoes) {
    std::vector<Investimento> lista;
    for (int64_t i = 1; i <= 200; ++i) lista.push_back({i, "nome", 1, {}});
    gravar_arquivo(diretorio + "/investimentos.json", codificar_investimentos(lista));
    opcoes->limite_tamanho_arquivo = 4096;
  };
  const std::string passaria_do_limite =
      "cofrali: erro: gravando 'investimentos.json': o arquivo passaria do tamanho máximo permitido" + nada_alterado;
  const FalhaDoSistema casos[] = {
      {"arquivo sem permissão de leitura, como usuário comum",
       [](const std::string& diretorio, OpcoesExecucao* opcoes) {
         chmod((diretorio + "/investimentos.json").c_str(), 0200);
         opcoes->usuario_comum = true;
       },
       "", PREFIXO_LEITURA + "permissão negada\n" + SAIDA_PARA_ARQUIVO_RUIM, 1},
      {"diretório só de leitura, como usuário comum: a culpa é do diretório",
       [](const std::string& diretorio, OpcoesExecucao* opcoes) {
         chmod(diretorio.c_str(), 0555);
         opcoes->usuario_comum = true;
       },
       "3\n1\n",
       "cofrali: erro: gravando 'investimentos.json': não foi possível criar o arquivo temporário no diretório "
       "'.': permissão negada" + nada_alterado,
       1},
      {"poucos descritores de arquivo",
       [](const std::string&, OpcoesExecucao* opcoes) { opcoes->limite_descritores = 4; }, "4\nx\n1\n",
       PREFIXO_LEITURA + "arquivos abertos demais\n", 1},
      // Uma entrada que não se pode ler não é o fim dela: status 1 e o motivo.
      {"entrada padrão que é um diretório",
       [](const std::string& diretorio, OpcoesExecucao* opcoes) { opcoes->entrada_padrao = diretorio; }, "",
       "cofrali: erro: lendo a entrada padrão: é um diretório, não um arquivo\n", 1},
      {"entrada padrão aberta só para escrita",
       [](const std::string&, OpcoesExecucao* opcoes) {
         opcoes->entrada_padrao = "/dev/null";
         opcoes->modo_da_entrada = O_WRONLY;
       },
       "", "cofrali: erro: lendo a entrada padrão: descritor de arquivo inválido\n", 1},
      {"saída padrão num dispositivo cheio",
       [](const std::string&, OpcoesExecucao* opcoes) { opcoes->saida_padrao = "/dev/full"; }, "1\n",
       "cofrali: erro: escrevendo na saída padrão: não há espaço livre no disco\n", 1},
      // Sem ninguém vendo a tela, as linhas seguintes não viram ações: o "1"
      // seria o id de um registro excluído às cegas.
      {"saída padrão num dispositivo cheio, excluindo",
       [](const std::string&, OpcoesExecucao* opcoes) { opcoes->saida_padrao = "/dev/full"; }, "3\n1\n",
       "cofrali: erro: escrevendo na saída padrão: não há espaço livre no disco\n", 1},
      {"ajuda num dispositivo cheio",
       [](const std::string&, OpcoesExecucao* opcoes) {
         opcoes->saida_padrao = "/dev/full";
         opcoes->argumentos = {"--help"};
       },
       "", "cofrali: erro: escrevendo na saída padrão: não há espaço livre no disco\n", 1},
      {"arquivo editado à mão grande demais para a memória",
       [](const std::string& diretorio, OpcoesExecucao* opcoes) {
         std::vector<Investimento> lista;
         for (int64_t i = 1; i <= 150000; ++i) lista.push_back({i, "investimento " + std::to_string(i), i, {}});
         // Um espaço a mais: fora da forma gravada, o leitor geral precisa
         // do arquivo inteiro em memória.
         gravar_arquivo(diretorio + "/investimentos.json", "[ " + codificar_investimentos(lista).substr(1));
         opcoes->limite_memoria = 30L << 20;
       },
       "1\n", PREFIXO_LEITURA + "memória insuficiente\n" + SAIDA_PARA_ARQUIVO_RUIM, 1},
      // Com o limite de tamanho de arquivo menor que o conteúdo novo, a
      // escrita do temporário falha no meio, em cada ação que grava.
      {"limite de tamanho de arquivo, editando", limitar_tamanho, "2\n1\nnovo nome\n\n", passaria_do_limite, 1},
      {"limite de tamanho de arquivo, excluindo", limitar_tamanho, "3\n1\n", passaria_do_limite, 1},
      {"limite de tamanho de arquivo, criando", limitar_tamanho, "4\nnovo\n1\n", passaria_do_limite, 1},
      {"linha grande demais para a memória",
       [](const std::string&, OpcoesExecucao* opcoes) { opcoes->limite_memoria = 200L << 20; },
       "4\n" + std::string(300 << 20, 'x') + "\n5\n",
       "cofrali: erro: a linha digitada é grande demais para a memória disponível e foi descartada; nada foi "
       "alterado\n",
       1},
  };
  for (const FalhaDoSistema& caso : casos) {
#if defined(__SANITIZE_ADDRESS__)
    if (caso.descricao.find("grande demais para a memória") != std::string::npos) {
      pular_caso(caso.descricao, "o AddressSanitizer reserva terabytes de endereços e não roda com RLIMIT_AS");
      continue;
    }
#endif
    SCOPED_TRACE(caso.descricao);
    std::filesystem::remove_all(diretorio);
    std::filesystem::create_directory(diretorio);
    preparar(TRES);
    OpcoesExecucao opcoes;
    caso.preparar(diretorio, &opcoes);
    const std::optional<std::string> antes = ler_arquivo(arquivo());
    if (opcoes.usuario_comum) dar_ao_usuario_comum();
    Execucao execucao = rodar(caso.entrada, opcoes);
    chmod(diretorio.c_str(), 0755);
    EXPECT_EQ(execucao.erros, caso.erros);
    EXPECT_EQ(execucao.status, caso.status);
    // Nenhuma confirmação na tela: nada foi feito.
    EXPECT_EQ(execucao.saida.find("sucesso"), std::string::npos);
    EXPECT_EQ(execucao.saida.find("acaba de ser criado"), std::string::npos);
    EXPECT_EQ(execucao.saida.find("{'id': 1, 'nome': 'novo nome'"), std::string::npos);
    EXPECT_EQ(ler_arquivo(arquivo()), antes);
    EXPECT_EQ(listar_diretorio(diretorio), std::vector<std::string>{"investimentos.json"});
  }
}

// Uma linha que não serve em qualquer prompt: o ramo ainda faz todas as suas
// perguntas, e só então desiste, com uma mensagem e sem gravar nada. As
// linhas que seguem uma linha ruim dentro do ramo são "3" e um id, que
// apagariam um registro se fossem lidas como escolhas do menu.
struct CasoEntradaRuim {
  std::string entrada;
  std::string prompts;  // o que aparece depois do menu antes de ele voltar
  std::string erro;
};

TEST_F(Falhas, EntradaQueNaoServeAvisaNaoGravaEOMenuVolta) {
  const std::string nao_inteiro =
      " não é um número inteiro: digite só algarismos, com sinal opcional e _ entre eles se quiser (por exemplo "
      "1500, -20 ou 1_500)\n";
  const std::string fora = " está fora do intervalo aceito, de -9223372036854775808 a 9223372036854775807\n";
  const std::string centavos = " não é um número inteiro: os valores são em reais inteiros, sem R$, sem centavos e "
                               "sem separador de milhar; digite só os reais\n";
  const std::string utf8 = "cofrali: erro: a linha digitada não é texto UTF-8 válido; nada foi alterado\n";
  const CasoEntradaRuim casos[] = {
      {"\xff\xfe\n", "", utf8},
      {"2\n\xff\n3\n1\n", EDITAR, utf8},
      {"2\n1\n\xff\n3\n", EDITAR, utf8},
      {"2\n1\na\xff" "b\n3\n", EDITAR, utf8},
      {"2\n1\n\xed\xa0\x80\n5\n", EDITAR, utf8},
      {"2\n1\n3\n\xff\n", EDITAR, utf8},
      {"3\n\xff\n", EXCLUIR, utf8},
      {"4\n\xff\n3\n", CRIAR, utf8},
      {"4\na\xff" "b\n3\n", CRIAR, utf8},
      {"4\nn\xc3\n5\n", CRIAR, utf8},
      {"4\nx\n\xff\n", CRIAR, utf8},
      {"2\nabc\n3\n1\n", EDITAR, "cofrali: erro: 'abc'" + nao_inteiro},
      {"2\n1\nnovo\n1.5\n", EDITAR, "cofrali: erro: '1.5'" + centavos},
      {"2\n1\nnovo\n99999999999999999999\n", EDITAR, "cofrali: erro: '99999999999999999999'" + fora},
      {"3\n\n", EXCLUIR, "cofrali: erro: ''" + nao_inteiro},
      {"3\n1,5\n", EXCLUIR, "cofrali: erro: '1,5'" + centavos},
      {"3\n--1\n", EXCLUIR, "cofrali: erro: '--1'" + nao_inteiro},
      {"4\nnovo\n1__0\n", CRIAR, "cofrali: erro: '1__0'" + nao_inteiro},
      {"4\nnovo\n_1\n", CRIAR, "cofrali: erro: '_1'" + nao_inteiro},
      {"4\nnovo\n1_\n", CRIAR, "cofrali: erro: '1_'" + nao_inteiro},
      {"4\nnovo\n-9223372036854775809\n", CRIAR, "cofrali: erro: '-9223372036854775809'" + fora},
      {"4\nnovo\n\x1b[31m\n", CRIAR, "cofrali: erro: '\\x1b[31m'" + nao_inteiro},
      {std::string("4\nnovo\n1\0002\n", 11), CRIAR, "cofrali: erro: '1\\x002'" + nao_inteiro},
  };
  for (const CasoEntradaRuim& caso : casos) {
    SCOPED_TRACE(citar_texto(caso.entrada));
    preparar(TRES);
    Execucao execucao = rodar(caso.entrada);
    EXPECT_EQ(execucao.saida, sessao_com_tres(caso.prompts));
    EXPECT_EQ(execucao.erros, caso.erro);
    EXPECT_EQ(execucao.status, 1);  // a linha que não serviu conta no fim
    EXPECT_EQ(ler_arquivo(arquivo()), TRES);
  }
}

// Cada ação com o arquivo estragado por fora depois da abertura: a ação é
// abandonada com a mensagem, nada é gravado e o menu volta.
TEST_F(Falhas, ArquivoEstragadoDepoisDaAberturaAbandonaCadaAcao) {
  // Cada ação: a escolha e os pares prompt / linha que vêm depois dela.
  const std::vector<std::pair<std::string, std::vector<std::pair<std::string, std::string>>>> acoes = {
      {"1\n", {}},
      // A edição lê a lista entre o id e o novo nome, mas só desiste depois
      // da última pergunta.
      {"2\n", {{"Qual investimento deseja alterar:", "1\n"}, {"Digite o novo nome: ", "3\n"},
               {"Digite o novo valor: ", "1\n"}}},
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
    EXPECT_EQ(execucao.status, 1);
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
// válido (não o UTF-8 inválido, nem o que passa de 64 KiB); nos de número e
// no menu, nada disto é.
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
      bool utf8_ruim = ruim == "\xff";
      bool nome_aceito = caso.eh_nome && !utf8_ruim && ruim.size() <= 65536;
      bool aceito = nome_aceito ||
                    // Linhas vazias são válidas: no menu, no valor da edição (mantém o valor)
                    (ruim.empty() && (caso.script == "@\n" || caso.script == "2\n1\nx\n@\n")) ||
                    // e qualquer linha que não é chave no menu só traz o menu de volta.
                    (caso.script == "@\n" && !utf8_ruim);
      if (!aceito) {
        EXPECT_EQ(ler_arquivo(arquivo()), TRES);
        EXPECT_EQ(std::count(execucao.erros.begin(), execucao.erros.end(), '\n'), 1) << execucao.erros;
        EXPECT_LT(execucao.erros.size(), 300u);
        EXPECT_EQ(execucao.status, 1);
      } else {
        // No menu, uma linha que não é opção ganha só a dica das opções.
        EXPECT_EQ(execucao.erros, caso.script == "@\n" ? dica_do_menu() : "");
        EXPECT_EQ(execucao.status, 0);
      }
      if (nome_aceito) {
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

// Um arquivo recusado na abertura, com a saída de erros no mesmo lugar da
// padrão (2>&1): a faixa sai antes da mensagem, não depois.
TEST_F(Falhas, ErroNaAberturaVemDepoisDaFaixaNoMesmoFluxo) {
  preparar("{}");
  OpcoesExecucao opcoes;
  opcoes.erros_na_saida = true;
  Execucao execucao = rodar("", opcoes);
  EXPECT_EQ(execucao.saida, abertura() + PREFIXO_LEITURA + "o conteúdo deveria ser uma lista JSON ([...]), mas é um objeto\n" +
                                SAIDA_PARA_ARQUIVO_RUIM);
  EXPECT_EQ(execucao.status, 1);
}

}  // namespace
