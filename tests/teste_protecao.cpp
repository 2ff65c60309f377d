// O que está em volta do arquivo: descritores padrão fechados, o usuário que
// não pode escrever, registros longos com pouca memória, dono, modo, ACL e
// atributos, links físicos, diretórios imutáveis ou só de acréscimos,
// montagens e caminhos com bytes de controle.
#include "app_json.h"
#include "programa.h"

#include <filesystem>
#include <sstream>

#include <fcntl.h>
#include <linux/fs.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

const std::string SOMENTE_LEITURA =
    "cofrali: erro: gravando 'investimentos.json': o arquivo é somente leitura para este usuário; o arquivo ficou "
    "como estava\n";

using Protecao = TesteComDiretorio;

// ---------------------------------------------------------------------------
// A entrada vem só do usuário

// Com um descritor padrão fechado e a música no diretório, o primeiro arquivo
// que a thread da música abre ocuparia esse número: o menu leria linhas do
// WAV, ou a tela iria parar num arquivo. O programa abre o /dev/null no
// lugar: a entrada fechada é só o fim da entrada.
struct CasoFechado {
  int descritor;
  std::string entrada;
  std::string saida;   // vazio: não se confere (a saída está fechada)
  std::string arquivo;
  int status;
};

TEST_F(Protecao, DescritorPadraoFechadoNaoViraEntradaNemSaida) {
  if (sob_o_wine()) GTEST_SKIP() << "descritores do POSIX";
  const CasoFechado casos[] = {
      {0, "3\n1\n", tela_inicial("60", TABELA_TRES) + menu_no_fim() + "\n", TRES, 0},
      {1, "4\nx\n5\n", "", TRES_COM_X, 0},
      {2, "3\n1\n", sessao_com_tres(EXCLUIR + "O investimento {'id': 1, 'nome': 'a', 'valor': 10} foi excluído com sucesso!\n"),
       R"([{"id": 2, "nome": "b", "valor": 20}, {"id": 3, "nome": "c", "valor": 30}])", 0},
  };
  gravar_arquivo(diretorio + "/" + MUSICA, montar_wav(2, 44100, gerar_tom(2, 44100, 1.0)));
  for (const CasoFechado& caso : casos) {
    // A corrida com a thread da música não acontece em toda execução.
    for (int vez = 0; vez < 10; ++vez) {
      SCOPED_TRACE(std::to_string(caso.descritor) + " fechado, vez " + std::to_string(vez));
      preparar(TRES);
      OpcoesExecucao opcoes;
      opcoes.fechados = {caso.descritor};
      Execucao execucao = rodar(caso.entrada, opcoes);
      if (!caso.saida.empty()) {
        EXPECT_EQ(execucao.saida, caso.saida);
      }
      if (caso.descritor == 1) {
        EXPECT_EQ(execucao.saida, "");
      }
      EXPECT_EQ(execucao.erros, "");
      EXPECT_EQ(execucao.status, caso.status);
      EXPECT_EQ(ler_arquivo(arquivo()), caso.arquivo);
      EXPECT_EQ(outros_nomes(diretorio), std::vector<std::string>{});
    }
    // A corrida forçada: pelo strace, a thread principal para um segundo
    // logo depois de abrir o investimentos.json (a primeira abertura dele e
    // do WAV, em cada thread, espera na volta, já com o descritor dado), e
    // nesse tempo a thread da música abre o WAV. Ele tem de ter sido aberto,
    // e num descritor que não é padrão.
    SCOPED_TRACE(std::to_string(caso.descritor) + " fechado, com a música aberta antes da tela");
    preparar(TRES);
    // Com -ff, cada thread no seu arquivo (rastro.<tid>): uma linha nunca sai
    // cortada pela outra thread.
    const std::string rastro = diretorio + "/../rastro-" + std::to_string(caso.descritor);
    OpcoesExecucao opcoes;
    opcoes.fechados = {caso.descritor};
    opcoes.ambiente = {"ASAN_OPTIONS=detect_leaks=0"};  // o LeakSanitizer não roda sob ptrace
    Execucao execucao = executar_cofrali(diretorio, caso.entrada, opcoes,
                                         {"strace", "-ff", "-qq", "-o", rastro, "-P", "investimentos.json", "-P",
                                          MUSICA, "-e", "trace=openat", "-e",
                                          "inject=openat:delay_exit=1000000:when=1"});
    EXPECT_EQ(execucao.status, caso.status);
    EXPECT_EQ(ler_arquivo(arquivo()), caso.arquivo);
    std::vector<int> descritores_da_musica;
    const std::filesystem::path pasta = std::filesystem::path(rastro).parent_path();
    for (const auto& entrada : std::filesystem::directory_iterator(pasta)) {
      if (!entrada.path().filename().string().starts_with(std::filesystem::path(rastro).filename().string() + "."))
        continue;
      std::istringstream linhas(ler_arquivo(entrada.path().string()).value_or(""));
      for (std::string linha; std::getline(linhas, linha);)
        if (linha.starts_with("openat(AT_FDCWD, \"" + MUSICA + "\""))
          descritores_da_musica.push_back(std::stoi(linha.substr(linha.rfind(" = ") + 3)));
      std::filesystem::remove(entrada.path());
    }
    ASSERT_EQ(descritores_da_musica.size(), 1u) << "o WAV não foi aberto uma vez durante a execução";
    EXPECT_GE(descritores_da_musica[0], 3);
  }
}

// Se nem o /dev/null pode ocupar o lugar do descritor fechado (um arquivo
// sem permissão montado sobre ele, só para o programa, que roda como usuário
// comum), o programa não começa: um arquivo que ele abrisse depois, o WAV da
// música entre eles, viraria a entrada, e o menu rodaria os bytes dele.
TEST_F(Protecao, DescritorPadraoFechadoSemDevNullRecusaComecar) {
  if (sob_o_wine()) GTEST_SKIP() << "descritores e montagens do POSIX";
  const std::string trancado = base + "/nulo-trancado";
  gravar_arquivo(trancado, "");
  ASSERT_EQ(chmod(trancado.c_str(), 0), 0);
  gravar_arquivo(diretorio + "/" + MUSICA, montar_wav(2, 44100, gerar_tom(2, 44100, 1.0)));
  const std::pair<int, std::string> casos[] = {
      {0, "cofrali: erro: a entrada padrão (descritor 0) veio fechada, e o /dev/null não pôde ocupar o lugar "
          "dela: permissão negada; nada foi feito\n"},
      {1, "cofrali: erro: a saída padrão (descritor 1) veio fechada, e o /dev/null não pôde ocupar o lugar "
          "dela: permissão negada; nada foi feito\n"},
      {2, ""},  // sem a saída de erros, só o status diz
  };
  for (const auto& [descritor, erros] : casos) {
    SCOPED_TRACE(std::to_string(descritor) + " fechado");
    preparar(TRES);
    dar_ao_usuario_comum();
    OpcoesExecucao opcoes;
    opcoes.fechados = {descritor};
    opcoes.usuario_comum = true;
    opcoes.montagens = {{trancado, "/dev/null"}};
    Execucao execucao = rodar("3\n1\n", opcoes);
    if (execucao.status == STATUS_SEM_MONTAGEM_PRIVADA) GTEST_SKIP() << "as montagens daqui propagam para fora";
    EXPECT_EQ(execucao.saida, "");
    EXPECT_EQ(execucao.erros, erros);
    EXPECT_EQ(execucao.status, 1);
    EXPECT_EQ(ler_arquivo(arquivo()), TRES);
    EXPECT_EQ(outros_nomes(diretorio), std::vector<std::string>{});
  }
}

// ---------------------------------------------------------------------------
// Um arquivo que o usuário não pode escrever não é trocado
//
// Trocar um arquivo por rename pede só o direito de escrever no diretório.
// Como usuário comum: o modo do arquivo, o dono do arquivo e do diretório, e
// o que acontece com cada um.

struct CasoPermissao {
  std::string descricao;
  bool diretorio_do_usuario;  // senão, de root
  unsigned modo_do_diretorio;
  bool arquivo_do_usuario;
  unsigned modo_do_arquivo;
  std::string entrada;
  std::string erros;
  std::string arquivo;  // como ele fica
  unsigned dono_no_fim;
};

TEST_F(Protecao, ArquivoQueOUsuarioNaoPodeEscreverNaoETrocado) {
  if (sob_o_wine()) GTEST_SKIP() << "permissões do POSIX";
  const std::string sem_o_um = R"([{"id": 2, "nome": "b", "valor": 20}, {"id": 3, "nome": "c", "valor": 30}])";
  const std::string de_outro_dono =
      "cofrali: aviso: gravando 'investimentos.json': o arquivo era do usuário root e grupo root e agora é do "
      "usuário nobody e grupo nogroup, que o gravou\n";
  const CasoPermissao casos[] = {
      {"arquivo e diretório do usuário", true, 0755, true, 0644, "4\nx\n5\n", "", TRES_COM_X, USUARIO_COMUM},
      {"arquivo só de leitura, criar", true, 0755, true, 0444, "4\nx\n5\n", SOMENTE_LEITURA, TRES, USUARIO_COMUM},
      {"arquivo só de leitura, excluir", true, 0755, true, 0444, "3\n1\n", SOMENTE_LEITURA, TRES, USUARIO_COMUM},
      {"arquivo só de leitura, editar", true, 0755, true, 0444, "2\n1\nz\n\n", SOMENTE_LEITURA, TRES, USUARIO_COMUM},
      {"arquivo de root num diretório que todos escrevem", false, 0777, false, 0644, "4\nx\n5\n", SOMENTE_LEITURA,
       TRES, 0},
      {"arquivo de root que todos escrevem: muda de dono, com aviso", false, 0777, false, 0666, "3\n1\n",
       de_outro_dono, sem_o_um, USUARIO_COMUM},
      {"arquivo de root num diretório com sticky bit: o sistema recusa a troca", false, 01777, false, 0666,
       "3\n1\n",
       "cofrali: erro: gravando 'investimentos.json': permissão negada; o arquivo ficou como estava\n", TRES, 0},
  };
  for (const CasoPermissao& caso : casos) {
    SCOPED_TRACE(caso.descricao);
    std::filesystem::remove_all(diretorio);
    std::filesystem::create_directory(diretorio);
    preparar(TRES);
    if (caso.arquivo_do_usuario) {
      ASSERT_EQ(lchown(arquivo().c_str(), USUARIO_COMUM, USUARIO_COMUM), 0);
    }
    if (caso.diretorio_do_usuario) {
      ASSERT_EQ(lchown(diretorio.c_str(), USUARIO_COMUM, USUARIO_COMUM), 0);
    }
    ASSERT_EQ(chmod(arquivo().c_str(), caso.modo_do_arquivo), 0);
    ASSERT_EQ(chmod(diretorio.c_str(), caso.modo_do_diretorio), 0);
    ASSERT_EQ(chmod(base.c_str(), 0755), 0);
    OpcoesExecucao opcoes;
    opcoes.usuario_comum = true;
    Execucao execucao = rodar(caso.entrada, opcoes);
    EXPECT_EQ(execucao.erros, caso.erros);
    EXPECT_EQ(execucao.status, caso.erros.find("erro:") == std::string::npos ? 0 : 1);
    EXPECT_EQ(ler_arquivo(arquivo()), caso.arquivo);
    struct stat estado;
    ASSERT_EQ(stat(arquivo().c_str(), &estado), 0);
    EXPECT_EQ(estado.st_uid, caso.dono_no_fim);
    EXPECT_EQ(estado.st_mode & 07777, caso.modo_do_arquivo);
    EXPECT_EQ(outros_nomes(diretorio), std::vector<std::string>{});
  }
}

// ---------------------------------------------------------------------------
// A causa dita com o nome certo, e o caminho que não mexe no terminal

// Um arquivo de dados montado por cima de outro (como um contêiner recebe
// os seus) não pode ser trocado: a mensagem diz isso, não "em uso por outro
// programa", e nada muda nem sobra.
TEST_F(Protecao, ArquivoMontadoPorCimaNaoETrocadoEAMensagemDizPorQue) {
  if (sob_o_wine()) GTEST_SKIP() << "montagens do Linux";
  preparar(TRES);
  const std::string origem = base + "/origem.json";
  gravar_arquivo(origem, TRES);
  OpcoesExecucao opcoes;
  opcoes.montagens = {{origem, arquivo()}};
  Execucao execucao = rodar("4\nx\n5\n", opcoes);
  if (execucao.status == STATUS_SEM_MONTAGEM_PRIVADA) GTEST_SKIP() << "as montagens daqui propagam para fora";
  EXPECT_EQ(execucao.erros,
            "cofrali: erro: gravando 'investimentos.json': 'investimentos.json' é um ponto de montagem (um arquivo "
            "montado por cima de outro, como num contêiner), e um ponto de montagem não pode ser trocado por um "
            "arquivo novo; o arquivo ficou como estava\n");
  EXPECT_EQ(execucao.status, 1);
  EXPECT_EQ(ler_arquivo(origem), TRES);
  EXPECT_EQ(ler_arquivo(arquivo()), TRES);
  EXPECT_EQ(outros_nomes(diretorio), std::vector<std::string>{});
}

// O alvo de um link pode ter no caminho bytes que limpam a tela ou quebram a
// linha: nas mensagens eles vão escapados, como num nome na tabela.
TEST_F(Protecao, CaminhoComBytesDeControleVaiEscapadoNasMensagens) {
  if (sob_o_wine()) GTEST_SKIP() << "links e permissões do POSIX";
  const std::string alvo = base + "/limpa\x1b[2J\ntela";
  std::filesystem::create_directory(alvo);
  gravar_arquivo(alvo + "/investimentos.json", TRES);
  std::filesystem::create_symlink(alvo + "/investimentos.json", arquivo());
  dar_ao_usuario_comum();
  // O diretório do alvo é de root: o usuário escreve no arquivo, mas não cria nada ao lado dele.
  ASSERT_EQ(chmod(base.c_str(), 0755), 0);
  ASSERT_EQ(chmod((alvo + "/investimentos.json").c_str(), 0666), 0);
  OpcoesExecucao opcoes;
  opcoes.usuario_comum = true;
  Execucao execucao = rodar("4\nx\n5\n", opcoes);
  const std::string escapado = base + "/limpa\\x1b[2J\\ntela/";
  EXPECT_EQ(execucao.erros,
            "cofrali: erro: gravando 'investimentos.json': não foi possível criar o arquivo temporário no diretório '" +
                escapado + "': permissão negada; o arquivo ficou como estava\n");
  EXPECT_EQ(execucao.status, 1);
  EXPECT_EQ(ler_arquivo(alvo + "/investimentos.json"), TRES);
}

// ---------------------------------------------------------------------------
// Um registro longo nunca tranca o usuário fora

// Um nome mais longo que a janela do leitor rápido, criado num arquivo
// grande com pouca memória: o arquivo se abre de novo com a mesma memória, e
// o registro pode ser excluído. (Com o arquivo inteiro na memória, 24 MiB
// não bastam para um arquivo de 19 MB.) Um nome digitado maior que 64 KiB é
// recusado, na criação e na edição.
TEST_F(Protecao, NomeLongoNumArquivoGrandeSeAbreDeNovoComPoucaMemoria) {
  if (sob_o_wine()) GTEST_SKIP() << "RLIMIT_AS do Linux";
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "o AddressSanitizer reserva terabytes de endereços: não roda com RLIMIT_AS";
#endif
  const std::string grande = lista_de(300000);
  preparar(grande);
  OpcoesExecucao opcoes;
  opcoes.limite_memoria = 24L << 20;
  for (size_t tamanho : {size_t{65535}, size_t{65536}, size_t{65537}, size_t{1} << 20}) {
    SCOPED_TRACE(tamanho);
    const std::string nome(tamanho, 'n');
    Execucao criacao = rodar("4\n" + nome + "\n5\n", opcoes);
    if (tamanho > 65536) {
      // Maior que o limite de um nome digitado: nem se cria.
      EXPECT_EQ(criacao.erros, "cofrali: erro: o nome digitado tem " + std::to_string(tamanho) +
                                   " bytes, e o limite é 65536 bytes; nada foi criado\n");
      EXPECT_EQ(criacao.status, 1);
      ASSERT_TRUE(ler_arquivo(arquivo()) == grande);
      Execucao edicao = rodar("2\n1\n" + nome + "\n\n", opcoes);
      EXPECT_EQ(edicao.erros, "cofrali: erro: o nome digitado tem " + std::to_string(tamanho) +
                                  " bytes, e o limite é 65536 bytes; nada foi alterado\n");
      EXPECT_EQ(edicao.status, 1);
      ASSERT_TRUE(ler_arquivo(arquivo()) == grande);
      continue;
    }
    EXPECT_EQ(criacao.erros, "");
    EXPECT_EQ(criacao.status, 0);
    ASSERT_TRUE(ler_arquivo(arquivo()) ==
                grande.substr(0, grande.size() - 1) + R"(, {"id": 300001, "nome": ")" + nome + R"(", "valor": 5}])");
    // A listagem, com a coluna do nome da largura dele em cada uma das
    // 300 001 linhas, teria gigabytes: ela vai numa lista pequena, abaixo.
    Execucao exclusao = rodar("3\n300001\n", opcoes);
    EXPECT_EQ(exclusao.erros, "");
    EXPECT_EQ(exclusao.status, 0);
    EXPECT_NE(exclusao.saida.find("foi excluído com sucesso!\n"), std::string::npos);
    ASSERT_TRUE(ler_arquivo(arquivo()) == grande);
  }
  // O maior nome que se pode digitar, numa lista pequena: criar, listar,
  // editar o valor e excluir, todos com a mesma memória.
  preparar(TRES);
  const std::string maior(65536, 'n');
  const std::string acoes[] = {"4\n" + maior + "\n5\n", "1\n", "2\n4\n\n6\n", "3\n4\n"};
  for (const std::string& acao : acoes) {
    SCOPED_TRACE(acao.substr(0, 2));
    Execucao execucao = rodar(acao, opcoes);
    EXPECT_EQ(execucao.erros, "");
    EXPECT_EQ(execucao.status, 0);
    if (acao == "1\n") {
      EXPECT_NE(execucao.saida.find("   4  " + maior + "        5\n"), std::string::npos);
    }
  }
  EXPECT_EQ(ler_arquivo(arquivo()), TRES);
}

// Um arquivo grande é lido em várias threads; sem as outras (o limite de
// processos do usuário não deixa criá-las), a principal lê tudo sozinha, e
// cada ação sai igual: a tela, os erros, o status e os bytes do arquivo.
TEST_F(Protecao, SemAsOutrasThreadsCadaAcaoSaiIgual) {
  if (sob_o_wine()) GTEST_SKIP() << "RLIMIT_NPROC do Linux";
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "o LeakSanitizer cria uma thread ao sair, e o limite de processos não a deixa nascer";
#endif
  const std::string grande = lista_de(60000);
  const std::string acoes[] = {"1\n", "4\nnovo\n5\n", "2\n30000\nnovo\n7\n", "3\n30000\n"};
  for (const std::string& acao : acoes) {
    SCOPED_TRACE(acao.substr(0, 1));
    Execucao com_as_outras[2];
    std::string arquivo_depois[2];
    for (int sem_as_outras : {0, 1}) {
      preparar(grande);
      dar_ao_usuario_comum();
      OpcoesExecucao opcoes;
      opcoes.usuario_comum = true;
      if (sem_as_outras) opcoes.limite_processos = 1;
      com_as_outras[sem_as_outras] = rodar(acao, opcoes);
      arquivo_depois[sem_as_outras] = ler_arquivo(arquivo()).value_or("(não existe)");
    }
    EXPECT_EQ(com_as_outras[0].status, 0);
    EXPECT_EQ(com_as_outras[1].status, 0);
    EXPECT_EQ(com_as_outras[1].erros, com_as_outras[0].erros);
    EXPECT_TRUE(com_as_outras[1].saida == com_as_outras[0].saida);
    EXPECT_TRUE(arquivo_depois[1] == arquivo_depois[0]);
    EXPECT_TRUE(arquivo_depois[0] != grande || acao == "1\n");
  }
}

// Um nome de 16 MiB num arquivo editado à mão: cada ação, inclusive editar
// e excluir o próprio registro enorme, roda com 48 MiB de endereços, menos
// de três vezes o registro (com o resto do programa, ~7 MiB). Nenhuma cópia
// dele a mais: nem a do leitor para a tela, nem a linha da listagem com os
// espaços do alinhamento, nem a forma escrita inteira na gravação, nem a
// confirmação montada aos poucos.
TEST_F(Protecao, NomeEnormeCabeEmDuasVezesOTamanhoDeleEmCadaAcao) {
  if (sob_o_wine()) GTEST_SKIP() << "RLIMIT_AS do Linux";
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "o AddressSanitizer reserva terabytes de endereços: não roda com RLIMIT_AS";
#endif
  const std::string nome(size_t{16} << 20, 'n');
  const std::string enorme = R"({"id": 1, "nome": ")" + nome + R"(", "valor": 5})";
  const std::string pequeno = R"({"id": 2, "nome": "b", "valor": 7})";
  OpcoesExecucao opcoes;
  opcoes.limite_memoria = 48L << 20;
  struct Caso {
    std::string acao, entrada, na_saida, arquivo;
  };
  const Caso casos[] = {
      {"tela inicial", "", "O total investido até o momento foi de: R$12", "[" + enorme + ", " + pequeno + "]"},
      {"listar", "1\n", "   1  " + nome + "        5\n   2  b" + std::string(nome.size() - 1, ' ') + "        7\n",
       "[" + enorme + ", " + pequeno + "]"},
      {"criar", "4\nx\n5\n", "acaba de ser criado",
       "[" + enorme + ", " + pequeno + R"(, {"id": 3, "nome": "x", "valor": 5}])"},
      {"editar o enorme", "2\n1\n\n6\n", "{'id': 1, 'nome': '" + nome + "', 'valor': 6}\n",
       R"([{"id": 1, "nome": ")" + nome + R"(", "valor": 6}, )" + pequeno + "]"},
      {"excluir o enorme", "3\n1\n", "O investimento {'id': 1, 'nome': '" + nome + "', 'valor': 5} foi excluído",
       "[" + pequeno + "]"},
  };
  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.acao);
    preparar("[" + enorme + ", " + pequeno + "]");
    Execucao execucao = rodar(caso.entrada, opcoes);
    EXPECT_EQ(execucao.erros, "");
    EXPECT_EQ(execucao.status, 0);
    EXPECT_NE(execucao.saida.find(caso.na_saida), std::string::npos);
    EXPECT_TRUE(ler_arquivo(arquivo()) == caso.arquivo);
  }
}

// As opções da linha de comando com a memória que acaba no meio: cada uma
// sai com status 1 e a mensagem, como uma ação do menu, e nunca aborta.
TEST_F(Protecao, OpcaoDaLinhaDeComandoSemMemoriaSaiComErroSemAbortar) {
  if (sob_o_wine()) GTEST_SKIP() << "RLIMIT_AS do Linux";
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "o AddressSanitizer reserva terabytes de endereços: não roda com RLIMIT_AS";
#endif
  const std::string lista = R"([{"id": 1, "nome": ")" + std::string(size_t{16} << 20, 'n') +
                            R"(", "valor": 5}, {"id": 2, "nome": "b", "valor": 7}])";
  const std::string sem_memoria = "cofrali: erro: memória insuficiente; nada foi alterado\n";
  const std::vector<std::string> casos[] = {
      {"--listar", "--ordem", "nome"}, {"--buscar", "n"}, {"--buscar", "b", "--ordem", "valor"},
      {"--exportar", "-"},             {"--exportar", "lista.csv"},
  };
  for (const std::vector<std::string>& argumentos : casos) {
    SCOPED_TRACE(argumentos[0] + " " + argumentos[1]);
    preparar(lista);
    OpcoesExecucao opcoes;
    opcoes.limite_memoria = 48L << 20;
    opcoes.argumentos = argumentos;
    Execucao execucao = rodar("", opcoes);
    EXPECT_EQ(execucao.erros, sem_memoria);
    EXPECT_EQ(execucao.status, 1);
    EXPECT_TRUE(ler_arquivo(arquivo()) == lista);
    EXPECT_EQ(outros_nomes(diretorio), std::vector<std::string>{});
  }
}

// Um arquivo que não começa com '[' é recusado pelo começo, sem ir inteiro
// para a memória: 4 GiB de zeros (esparsos) e 32 MiB de espaços antes de um
// objeto, com 24 MiB de memória.
TEST_F(Protecao, ArquivoQueNaoComecaComoListaERecusadoPeloComeco) {
  if (sob_o_wine()) GTEST_SKIP() << "RLIMIT_AS do Linux";
  const std::string lendo = "cofrali: erro: lendo 'investimentos.json': o conteúdo deveria ser uma lista JSON ([...]), ";
  OpcoesExecucao opcoes;
#if !defined(__SANITIZE_ADDRESS__)
  opcoes.limite_memoria = 24L << 20;
#endif
  {
    SCOPED_TRACE("zeros");
    int descritor = open(arquivo().c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(descritor, 0);
    ASSERT_EQ(ftruncate(descritor, off_t{4} << 30), 0);
    close(descritor);
    Execucao execucao = rodar("1\n", opcoes);
    EXPECT_EQ(execucao.erros, lendo + "mas nem é JSON: começa com o byte 0x00\n" + SAIDA_PARA_ARQUIVO_RUIM);
    EXPECT_EQ(execucao.status, 1);
  }
  {
    SCOPED_TRACE("espaços");
    preparar(std::string(32 << 20, ' ') + R"({"id": 1, "nome": "a", "valor": 1})");
    Execucao execucao = rodar("1\n", opcoes);
    EXPECT_EQ(execucao.erros, lendo + "mas é um objeto\n" + SAIDA_PARA_ARQUIVO_RUIM);
    EXPECT_EQ(execucao.status, 1);
  }
}

// ---------------------------------------------------------------------------
// Metadados e diretórios estranhos

// Num diretório com ACL padrão, o arquivo novo nasce como o de qualquer
// programa: com a ACL que o diretório pede e a máscara que ela dá (rw-), e
// não a do umask aplicado à mão (r--), que barraria quem a ACL deixa
// escrever. Esse usuário então edita a lista.
TEST_F(Protecao, ArquivoNovoNumDiretorioComAclPadraoNasceComoOsOutros) {
  if (sob_o_wine()) GTEST_SKIP() << "ACL do POSIX";
  ASSERT_EQ(std::system("command -v setfacl > /dev/null"), 0) << "o setfacl vem de scripts/instalar-dependencias";
  ASSERT_EQ(chmod(base.c_str(), 0755), 0);
  ASSERT_EQ(std::system(("setfacl -d -m u:nobody:rwx '" + diretorio + "' && setfacl -m u:nobody:rwx '" + diretorio +
                         "'").c_str()),
            0);
  OpcoesExecucao opcoes;
  opcoes.mascara = 022;
  ASSERT_EQ(rodar("4\nx\n1\n", opcoes).status, 0);
  // O que o shell faz no mesmo diretório, com o mesmo umask.
  ASSERT_EQ(std::system(("umask 022; : > '" + diretorio + "/do-shell'").c_str()), 0);
  auto acl = [](const std::string& caminho) { return saida_do_comando("getfacl -cp '" + caminho + "'"); };
  EXPECT_EQ(acl(arquivo()), acl(diretorio + "/do-shell"));
  EXPECT_EQ(acl(arquivo()), "user::rw-\nuser:nobody:rwx\t#effective:rw-\ngroup::r-x\t#effective:r--\nmask::rw-\nother::r--");
  opcoes.usuario_comum = true;
  Execucao execucao = rodar("2\n1\nnovo\n\n", opcoes);
  EXPECT_EQ(execucao.status, 0) << execucao.erros;
  EXPECT_EQ(ler_arquivo(arquivo()), R"([{"id": 1, "nome": "novo", "valor": 1}])");
}

// A ACL (o atributo system.posix_acl_access) e os atributos estendidos do
// usuário continuam os mesmos depois de uma gravação; os bits do grupo não se
// alargam para a máscara da ACL.
TEST_F(Protecao, AclEAtributosEstendidosSobrevivemAGravacao) {
  if (sob_o_wine()) GTEST_SKIP() << "ACL do POSIX";
  ASSERT_EQ(std::system("command -v setfacl > /dev/null"), 0) << "o setfacl vem de scripts/instalar-dependencias";
  preparar(TRES);
  ASSERT_EQ(chmod(arquivo().c_str(), 0640), 0);
  ASSERT_EQ(std::system(("setfacl -m u:nobody:rw- '" + arquivo() + "'").c_str()), 0);
  ASSERT_EQ(std::system(("setfacl -m g::r-- '" + arquivo() + "'").c_str()), 0);
  const std::string valor = "etiqueta de quem usa";
  ASSERT_EQ(setxattr(arquivo().c_str(), "user.cofrali.teste", valor.data(), valor.size(), 0), 0);
  const std::string acl_antes = saida_do_comando("getfacl -cp '" + arquivo() + "'");
  struct stat antes;
  ASSERT_EQ(stat(arquivo().c_str(), &antes), 0);

  Execucao execucao = rodar("4\nx\n5\n");
  EXPECT_EQ(execucao.erros, "");
  EXPECT_EQ(ler_arquivo(arquivo()), TRES_COM_X);
  EXPECT_EQ(saida_do_comando("getfacl -cp '" + arquivo() + "'"), acl_antes);
  EXPECT_EQ(acl_antes, "user::rw-\nuser:nobody:rw-\ngroup::r--\nmask::rw-\nother::---");
  char lido[64] = {};
  EXPECT_EQ(getxattr(arquivo().c_str(), "user.cofrali.teste", lido, sizeof lido), static_cast<ssize_t>(valor.size()));
  EXPECT_EQ(std::string(lido), valor);
  struct stat depois;
  ASSERT_EQ(stat(arquivo().c_str(), &depois), 0);
  EXPECT_EQ(depois.st_mode & 07777, antes.st_mode & 07777);
}

// Um arquivo sem ACL num diretório que ganhou uma ACL padrão depois dele: o
// temporário nasce com a ACL do diretório, mas o arquivo gravado fica como
// era, sem ACL nenhuma.
TEST_F(Protecao, ArquivoSemAclNaoHerdaAAclPadraoDoDiretorio) {
  if (sob_o_wine()) GTEST_SKIP() << "ACL do POSIX";
  ASSERT_EQ(std::system("command -v setfacl > /dev/null"), 0) << "o setfacl vem de scripts/instalar-dependencias";
  preparar(TRES);
  ASSERT_EQ(chmod(arquivo().c_str(), 0640), 0);
  ASSERT_EQ(std::system(("setfacl -d -m u:nobody:rwx '" + diretorio + "'").c_str()), 0);
  Execucao execucao = rodar("4\nx\n5\n");
  EXPECT_EQ(execucao.erros, "");
  EXPECT_EQ(ler_arquivo(arquivo()), TRES_COM_X);
  EXPECT_EQ(saida_do_comando("getfacl -cp '" + arquivo() + "'"), "user::rw-\ngroup::r--\nother::---");
}

// Os bits especiais do modo (setgid, setuid, sticky) ficam como estavam.
TEST_F(Protecao, BitsEspeciaisDoModoFicam) {
  if (sob_o_wine()) GTEST_SKIP() << "modos do POSIX";
  for (mode_t modo : {02664, 04755, 01644, 06770}) {
    SCOPED_TRACE(modo);
    preparar(TRES);
    ASSERT_EQ(chmod(arquivo().c_str(), modo), 0);
    Execucao execucao = rodar("4\nx\n5\n");
    EXPECT_EQ(execucao.erros, "");
    EXPECT_EQ(ler_arquivo(arquivo()), TRES_COM_X);
    struct stat depois;
    ASSERT_EQ(stat(arquivo().c_str(), &depois), 0);
    EXPECT_EQ(depois.st_mode & 07777, modo);
  }
}

// A troca por rename desfaz um link físico: o outro nome fica com o conteúdo
// de antes, e o programa avisa.
TEST_F(Protecao, LinkFisicoDesfeitoEAvisado) {
  if (sob_o_wine()) GTEST_SKIP() << "links do POSIX";
  preparar(TRES);
  ASSERT_EQ(link(arquivo().c_str(), (diretorio + "/outro-nome.json").c_str()), 0);
  Execucao execucao = rodar("4\nx\n5\n");
  EXPECT_EQ(execucao.erros,
            "cofrali: aviso: gravando 'investimentos.json': o arquivo tinha outros nomes (links físicos), que "
            "continuam com o conteúdo de antes: só este nome tem o novo\n");
  EXPECT_EQ(execucao.status, 0);
  EXPECT_EQ(ler_arquivo(arquivo()), TRES_COM_X);
  EXPECT_EQ(ler_arquivo(diretorio + "/outro-nome.json"), TRES);
}

// Um diretório ou arquivo imutável, ou em que só se acrescenta (chattr), não
// deixa trocar o arquivo, e o diretório nem deixa apagar um temporário: a
// gravação é recusada antes de escrever qualquer coisa, com a causa dita, e
// nada sobra (nem a versão guardada). Como root, que escreve em qualquer
// arquivo, o imutável é dito imutável, não "somente leitura".
TEST_F(Protecao, DiretorioOuArquivoBloqueadoERecusadoAntesDeEscrever) {
  if (sob_o_wine()) GTEST_SKIP() << "atributos do ext4";
  const std::string gravando = "cofrali: erro: gravando 'investimentos.json': ";
  const std::string ficou = "; o arquivo ficou como estava\n";
  const std::pair<std::string, std::string> casos[] = {
      {"+a diretorio", gravando + "o diretório '.' só aceita acréscimos (chattr +a): um arquivo nele não pode ser "
                                  "trocado por outro" + ficou},
      {"+i diretorio", gravando + "o diretório '.' é imutável (chattr +i): nada nele pode ser criado nem trocado" +
                           ficou},
      {"+a arquivo", gravando + "o arquivo só aceita acréscimos (chattr +a), e gravar uma mudança o substitui por "
                                "inteiro" + ficou},
      {"+i arquivo", gravando + "o arquivo é imutável (chattr +i): ninguém o muda enquanto o atributo estiver lá" +
                         ficou},
  };
  for (const auto& [caso, erros] : casos) {
    SCOPED_TRACE(caso);
    preparar(TRES);
    const std::string atributo = caso.substr(0, 2), onde = caso.ends_with("diretorio") ? diretorio : arquivo();
    ASSERT_EQ(std::system(("chattr " + atributo + " '" + onde + "'").c_str()), 0) << "chattr precisa de ext4 e de root";
    Execucao execucao = rodar("4\nx\n5\n");
    ASSERT_EQ(std::system(("chattr -" + atributo.substr(1) + " '" + onde + "'").c_str()), 0);
    EXPECT_EQ(execucao.erros, erros);
    EXPECT_EQ(execucao.status, 1);
    EXPECT_EQ(ler_arquivo(arquivo()), TRES);
    EXPECT_EQ(listar_diretorio(diretorio), std::vector<std::string>{"investimentos.json"});
  }
}

// Os atributos de inode que o dono põe (chattr +A, +d) passam ao arquivo
// novo. Os atributos estendidos também quando a lista cresce entre medi-la
// e lê-la (ERANGE); quando ela não pode ser lida (EIO), a mudança acontece
// e o aviso diz o que se perdeu.
TEST_F(Protecao, AtributosDoInodeEListaQueMudaNoMeio) {
  if (sob_o_wine()) GTEST_SKIP() << "atributos do ext4";
  preparar(TRES);
  ASSERT_EQ(std::system(("chattr +A +d '" + arquivo() + "'").c_str()), 0) << "chattr precisa de ext4";
  Execucao execucao = rodar("4\nx\n5\n");
  EXPECT_EQ(execucao.erros, "");
  EXPECT_EQ(ler_arquivo(arquivo()), TRES_COM_X);
  int descritor = open(arquivo().c_str(), O_RDONLY | O_CLOEXEC), atributos = 0;
  ASSERT_GE(descritor, 0);
  EXPECT_EQ(ioctl(descritor, FS_IOC_GETFLAGS, &atributos), 0);
  close(descritor);
  EXPECT_EQ(atributos & (FS_NOATIME_FL | FS_NODUMP_FL), FS_NOATIME_FL | FS_NODUMP_FL);

  const std::string valor = "etiqueta";
  const std::pair<std::string, std::string> casos[] = {
      {"error=ERANGE:when=2", ""},
      {"error=EIO:when=1",
       "cofrali: aviso: gravando 'investimentos.json': os atributos estendidos do arquivo (a ACL entre eles) não "
       "puderam ser lidos (erro de entrada e saída no disco) e não foram mantidos\n"},
  };
  for (const auto& [falha, aviso] : casos) {
    SCOPED_TRACE(falha);
    preparar(TRES);
    ASSERT_EQ(setxattr(arquivo().c_str(), "user.cofrali.teste", valor.data(), valor.size(), 0), 0);
    OpcoesExecucao opcoes;
    opcoes.ambiente = {"ASAN_OPTIONS=detect_leaks=0"};  // o LeakSanitizer não roda sob ptrace
    execucao = executar_cofrali(diretorio, "4\nx\n5\n", opcoes,
                                {"strace", "-f", "-qq", "-o", "/dev/null", "-e", "trace=flistxattr", "-e",
                                 "inject=flistxattr:" + falha});
    EXPECT_EQ(execucao.erros, aviso);
    EXPECT_EQ(execucao.status, 0);
    EXPECT_EQ(ler_arquivo(arquivo()), TRES_COM_X);
    char lido[64] = {};
    EXPECT_EQ(getxattr(arquivo().c_str(), "user.cofrali.teste", lido, sizeof lido),
              aviso.empty() ? static_cast<ssize_t>(valor.size()) : -1);
  }
}

// Um diretório que não vai ao disco (fsync falha, aqui pelo strace): a
// mudança está feita, mas o usuário fica sabendo do risco. O primeiro fsync
// é o do diretório das versões, o segundo o do temporário, o terceiro o do
// diretório do arquivo, depois da troca.
TEST_F(Protecao, DiretorioQueNaoVaiAoDiscoEAvisado) {
  if (sob_o_wine()) GTEST_SKIP() << "chamadas do Linux";
  const std::pair<std::string, std::string> casos[] = {
      {"when=1",
       "cofrali: aviso: gravando 'investimentos.json': a versão anterior não pôde ser guardada em "
       "'.investimentos.json.versoes': erro de entrada e saída no disco; a mudança foi feita, mas não poderá ser "
       "desfeita\n"},
      {"when=3",
       "cofrali: aviso: gravando 'investimentos.json': a mudança foi feita, mas o diretório não foi levado ao "
       "disco (erro de entrada e saída no disco): ela pode se perder se o computador desligar agora\n"},
  };
  for (const auto& [quando, aviso] : casos) {
    SCOPED_TRACE(quando);
    std::filesystem::remove_all(diretorio);
    std::filesystem::create_directory(diretorio);
    preparar(TRES);
    OpcoesExecucao opcoes;
    opcoes.ambiente = {"ASAN_OPTIONS=detect_leaks=0"};  // o LeakSanitizer não roda sob ptrace
    Execucao execucao = executar_cofrali(diretorio, "4\nx\n5\n", opcoes,
                                         {"strace", "-f", "-qq", "-o", "/dev/null", "-e", "trace=fsync",
                                          "-e", "inject=fsync:error=EIO:" + quando});
    EXPECT_EQ(execucao.erros, aviso);
    EXPECT_EQ(execucao.status, 0);
    EXPECT_EQ(ler_arquivo(arquivo()), TRES_COM_X);
    // Sem ir ao disco, a versão não conta: nenhuma fica.
    EXPECT_EQ(versoes_guardadas(diretorio).size(), quando == "when=1" ? 0u : 1u);
  }
}

// ---------------------------------------------------------------------------
// O temporário e o dono

// Quem olha o diretório durante a gravação de um arquivo 0600 nunca vê um
// temporário que outros possam ler.
TEST_F(Protecao, TemporarioNuncaEMaisAbertoQueOOriginal) {
  if (sob_o_wine()) GTEST_SKIP() << "sem bits de modo no Windows";
  const std::string velho = codificar_investimentos(lista_grande(300000));
  int vistos = 0;
  for (int rodada = 0; rodada < 20 && vistos < 3; ++rodada) {
    preparar(velho);
    chmod(arquivo().c_str(), 0600);
    Sessao sessao = iniciar_sessao(diretorio);
    digitar(&sessao, "4\nnovo\n5\n");
    fechar_entrada(&sessao);
    while (ainda_rodando(sessao.processo)) {
      for (const std::string& nome : outros_nomes(diretorio)) {
        struct stat estado;
        if (lstat((diretorio + "/" + nome).c_str(), &estado) != 0) continue;
        ++vistos;
        EXPECT_EQ(estado.st_mode & 0077, 0u) << nome << " com modo " << std::oct << (estado.st_mode & 07777);
      }
    }
    encerrar_sessao(&sessao);
    struct stat estado;
    ASSERT_EQ(stat(arquivo().c_str(), &estado), 0);
    EXPECT_EQ(estado.st_mode & 07777, 0600u);
  }
  EXPECT_GT(vistos, 0) << "nenhuma gravação foi vista com o temporário no diretório";
}

// O arquivo regravado fica com o dono, o grupo e o modo que tinha (root
// gravando o arquivo de outro usuário, inclusive); um arquivo novo nasce com
// o modo que o umask dá a qualquer arquivo novo.
struct CasoModo {
  std::string descricao;
  bool existe;
  unsigned modo;  // do original
  bool do_usuario_comum;
  int mascara;
  unsigned modo_no_fim;
};

TEST_F(Protecao, DonoGrupoEModoFicamEUmArquivoNovoSegueOUmask) {
  if (sob_o_wine()) GTEST_SKIP() << "sem donos nem bits de modo no Windows";
  if (geteuid() != 0) GTEST_SKIP() << "só root pode dar o arquivo a outro usuário";
  const CasoModo casos[] = {
      {"0640 de root", true, 0640, false, 022, 0640},
      {"0600 de root", true, 0600, false, 022, 0600},
      {"0640 de outro usuário, gravado por root", true, 0640, true, 022, 0640},
      {"0666 com umask 077: o modo do original vale", true, 0666, false, 077, 0666},
      {"novo com umask 022", false, 0, false, 022, 0644},
      {"novo com umask 077", false, 0, false, 077, 0600},
      {"novo com umask 002", false, 0, false, 002, 0664},
  };
  for (const CasoModo& caso : casos) {
    SCOPED_TRACE(caso.descricao);
    std::filesystem::remove(arquivo());
    if (caso.existe) {
      preparar(TRES);
      ASSERT_EQ(chmod(arquivo().c_str(), caso.modo), 0);
      if (caso.do_usuario_comum) {
        ASSERT_EQ(chown(arquivo().c_str(), USUARIO_COMUM, USUARIO_COMUM), 0);
      }
    }
    OpcoesExecucao opcoes;
    opcoes.mascara = caso.mascara;
    Execucao execucao = rodar("4\nnovo\n5\n", opcoes);
    EXPECT_EQ(execucao.erros, caso.existe ? "" : aviso_sem_arquivo(diretorio));
    struct stat estado;
    ASSERT_EQ(stat(arquivo().c_str(), &estado), 0);
    EXPECT_EQ(estado.st_uid, caso.do_usuario_comum ? USUARIO_COMUM : 0u);
    EXPECT_EQ(estado.st_gid, caso.do_usuario_comum ? USUARIO_COMUM : 0u);
    EXPECT_EQ(estado.st_mode & 07777, caso.modo_no_fim);
    EXPECT_EQ(ler_arquivo(arquivo()), caso.existe ? TRES.substr(0, TRES.size() - 1) +
                                                        R"(, {"id": 4, "nome": "novo", "valor": 5}])"
                                                  : R"([{"id": 1, "nome": "novo", "valor": 5}])");
  }
}

}  // namespace
