// --arquivo CAMINHO: o arquivo de dados fora do diretório de trabalho (num
// outro diretório, por um link, com espaços e acentos, que ainda não
// existe), com as versões ao lado dele, as mensagens nomeando-o e o
// investimentos.json do diretório de trabalho intocado; e os argumentos
// que não servem.
#include "programa.h"

#include <algorithm>
#include <filesystem>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <time.h>

namespace {

using OutroArquivo = TesteComDiretorio;

// A lista do diretório de trabalho, que nenhum caso pode ler nem mudar.
const std::string DE_FORA = R"([{"id": 1, "nome": "de fora", "valor": 1}])";

// As datas das duas versões guardadas: 02/01/2026 03:04:05 e 03:05:05 em UTC.
constexpr time_t DATA_ANTES = 1767323045;
constexpr time_t DATA_DEPOIS = DATA_ANTES + 60;

void datar(const std::string& caminho, time_t quando) {
  const struct timespec datas[2] = {{quando, 0}, {quando, 0}};
  exigir(utimensat(AT_FDCWD, caminho.c_str(), datas, 0) == 0, "datar " + caminho);
}

// O byte de controle de um dos nomes como as mensagens o escrevem.
std::string escapar_o_01(std::string texto) {
  for (size_t onde; (onde = texto.find('\x01')) != std::string::npos;) texto.replace(onde, 1, "\\x01");
  return texto;
}

// Um caminho absoluto do Linux como o programa o recebe: sob o Wine, na
// unidade Z: e com as barras do Windows.
std::string para_o_programa(std::string caminho) {
  if (!sob_o_wine()) return caminho;
  std::replace(caminho.begin(), caminho.end(), '/', '\\');
  return "Z:" + caminho;
}

// Tudo o que há em `raiz`, relativo a ela, em ordem, sem seguir links e sem
// entrar nos diretórios das versões (conferidos à parte): onde o programa
// escreveu, e só lá.
std::vector<std::string> listar_arvore(const std::string& raiz) {
  std::vector<std::string> nomes;
  for (auto entrada = std::filesystem::recursive_directory_iterator(raiz);
       entrada != std::filesystem::recursive_directory_iterator(); ++entrada) {
    const std::string nome = entrada->path().filename().string();
    nomes.push_back(entrada->path().lexically_relative(raiz).string());
    if (nome.starts_with(".") && nome.ends_with(".versoes")) entrada.disable_recursion_pending();
  }
  std::sort(nomes.begin(), nomes.end());
  return nomes;
}

Execucao rodar_com(const std::string& diretorio, std::vector<std::string> argumentos, const std::string& entrada = "") {
  OpcoesExecucao opcoes;
  opcoes.argumentos = std::move(argumentos);
  opcoes.ambiente = {"TZ=UTC"};
  return executar_cofrali(diretorio, entrada, opcoes);
}

void conferir(const Execucao& execucao, const std::string& saida, const std::string& erros, int status) {
  EXPECT_EQ(execucao.saida, saida);
  EXPECT_EQ(execucao.erros, erros);
  EXPECT_EQ(execucao.status, status);
}

struct CasoCaminho {
  std::string descricao;
  std::string so_em;        // "linux" ou "wine": o caso só roda lá; vazio, nos dois
  std::vector<std::pair<std::string, std::string>> links;  // (nome em base, para onde aponta)
  std::string pasta;        // o diretório do arquivo de verdade, relativo a base
  std::string nome;         // o nome do arquivo de verdade
  std::string caminho;      // o dado a --arquivo, relativo ao diretório de trabalho; "" é o absoluto
  std::string nas_mensagens;  // o caminho como as mensagens o dizem; "" é o dado, como veio
  std::vector<std::string> arvore;  // base inteira no fim, sem o de sempre (abaixo)
};

// O caminho, de cada jeito, leva ao mesmo arquivo: o menu cria nele, e
// --versoes, --exportar (que recusa o próprio arquivo por outro nome e o
// diretório das versões dele), --desfazer, --refazer e --importar usam o
// mesmo, com as versões guardadas ao lado do arquivo de verdade (não do
// link); no diretório de trabalho nada muda nem aparece.
TEST_F(OutroArquivo, CadaCaminhoLevaAoArquivoComAsVersoesAoLadoDele) {
  const std::vector<std::string> de_sempre = {"entrada.csv", "saida.csv", "trabalho", "trabalho/investimentos.json"};
  const CasoCaminho casos[] = {
      {"em outro diretório", "", {}, "outro", "dados.json", "../outro/dados.json", "",
       {"outro", "outro/.dados.json.versoes", "outro/dados.json"}},
      {"absoluto", "", {}, "outro", "dados.json", "", "", {"outro", "outro/.dados.json.versoes", "outro/dados.json"}},
      {"por um link para o arquivo", "linux", {{"atalho.json", "outro/dados.json"}}, "outro", "dados.json",
       "../atalho.json", "", {"atalho.json", "outro", "outro/.dados.json.versoes", "outro/dados.json"}},
      {"por um link para o diretório", "linux", {{"pasta", "outro"}}, "outro", "dados.json", "../pasta/dados.json",
       "", {"outro", "outro/.dados.json.versoes", "outro/dados.json", "pasta"}},
      {"com espaços e acentos", "", {}, "meus investimentos", "ações de 2027.json",
       "../meus investimentos/ações de 2027.json", "",
       {"meus investimentos", "meus investimentos/.ações de 2027.json.versoes",
        "meus investimentos/ações de 2027.json"}},
      {"com as barras do Windows", "wine", {}, "outro", "dados.json", "..\\outro\\dados.json", "",
       {"outro", "outro/.dados.json.versoes", "outro/dados.json"}},
      {"com uma \\ no nome, que no Linux não separa nada", "linux", {}, "outro", "a\\b.json", "../outro/a\\b.json", "",
       {"outro", "outro/.a\\b.json.versoes", "outro/a\\b.json"}},
      {"com um byte de controle", "linux", {}, "outro", "d\x01.json", "../outro/d\x01.json", "../outro/d\\x01.json",
       {"outro", "outro/.d\x01.json.versoes", "outro/d\x01.json"}},
  };
  for (const CasoCaminho& caso : casos) {
    SCOPED_TRACE(caso.descricao);
    if (caso.so_em == (sob_o_wine() ? "linux" : "wine")) {
      pular_caso(caso.descricao, sob_o_wine() ? "links, \\ e bytes de controle num nome são do Linux"
                                              : "a \\ só separa diretórios no Windows");
      continue;
    }
    std::filesystem::remove_all(base);
    std::filesystem::create_directories(diretorio);
    std::filesystem::create_directory(base + "/" + caso.pasta);
    for (const auto& [nome, alvo] : caso.links) std::filesystem::create_symlink(alvo, base + "/" + nome);
    preparar(DE_FORA);
    const std::string pasta = base + "/" + caso.pasta, verdadeiro = pasta + "/" + caso.nome;
    gravar_arquivo(verdadeiro, TRES);
    datar(verdadeiro, DATA_ANTES);
    const std::string caminho = caso.caminho.empty() ? para_o_programa(verdadeiro) : caso.caminho;
    const std::string nas_mensagens = caso.nas_mensagens.empty() ? caminho : caso.nas_mensagens;

    conferir(rodar_com(diretorio, {"--arquivo", caminho}, "4\nx\n5\n"),
             sessao_com_tres(CRIAR + em_verde("o {'id': 4, 'nome': 'x', 'valor': 5} acaba de ser criado")), "", 0);
    EXPECT_EQ(ler_arquivo(verdadeiro), TRES_COM_X);
    datar(verdadeiro, DATA_DEPOIS);

    conferir(rodar_com(diretorio, {"--versoes", "--arquivo=" + caminho}),
             "  versão  data                   investimentos    total  depois\n"
             "--------  -------------------  ---------------  -------  ---------\n"
             "       1  02/01/2026 03:04:05                3     R$60  criou 'x'\n"
             "a história vai até 02/01/2026 03:04:05 (a versão 1): ficam as 20 mais novas, a mais nova de cada "
             "um dos últimos 31 dias e a de cada um dos últimos 24 meses\n",
             "", 0);

    conferir(rodar_com(diretorio, {"--arquivo", caminho, "--exportar", "../saida.csv"}),
             "4 investimentos exportados para '../saida.csv'\n", "", 0);
    EXPECT_EQ(ler_arquivo(base + "/saida.csv"),
              "\xEF\xBB\xBFid;nome;valor\r\n1;a;10\r\n2;b;20\r\n3;c;30\r\n4;x;5\r\n");
    const std::string por_outro_nome = para_o_programa(verdadeiro);
    conferir(rodar_com(diretorio, {"--exportar", por_outro_nome, "--arquivo", caminho}), "",
             "cofrali: erro: exportando para '" + escapar_o_01(por_outro_nome) + "': é o próprio arquivo de dados, " +
                 nas_mensagens + "; escolha outro nome (por exemplo investimentos.csv); ele ficou como estava\n",
             1);
    const std::string nas_versoes = para_o_programa(pasta + "/." + caso.nome + ".versoes/x.csv");
    conferir(rodar_com(diretorio, {"--arquivo", caminho, "--exportar", nas_versoes}), "",
             "cofrali: erro: exportando para '" + escapar_o_01(nas_versoes) +
                 "': fica no diretório das versões guardadas de " + nas_mensagens +
                 ", em que só o programa escreve; escolha outro lugar; ele ficou como estava\n",
             1);
    EXPECT_EQ(ler_arquivo(verdadeiro), TRES_COM_X);

    conferir(rodar_com(diretorio, {"--desfazer", "--arquivo", caminho}),
             "a lista voltou a como estava antes de criar 'x' (versão 1, 02/01/2026 03:04:05): 3 investimentos, "
             "total R$60\n",
             "", 0);
    EXPECT_EQ(ler_arquivo(verdadeiro), TRES);
    conferir(rodar_com(diretorio, {"--arquivo=" + caminho, "--refazer"}),
             "a lista voltou a como estava antes de desfazer (versão 2, 02/01/2026 03:05:05): 4 investimentos, "
             "total R$65\n",
             "", 0);
    EXPECT_EQ(ler_arquivo(verdadeiro), TRES_COM_X);
    gravar_arquivo(base + "/entrada.csv", "nome;valor\r\ny;7\r\n");
    conferir(rodar_com(diretorio, {"--importar", "../entrada.csv", "--arquivo", caminho}),
             "1 investimento importado de '../entrada.csv'; o total agora é R$72\n", "", 0);
    EXPECT_EQ(ler_arquivo(verdadeiro), TRES_COM_X.substr(0, TRES_COM_X.size() - 1) +
                                           R"(, {"id": 5, "nome": "y", "valor": 7}])");

    const std::vector<std::string> versoes = versoes_guardadas(pasta, caso.nome);
    ASSERT_EQ(versoes.size(), 4u);
    EXPECT_EQ(ler_arquivo(versoes[3]), TRES);
    EXPECT_EQ(ler_arquivo(versoes[2]), TRES_COM_X);
    EXPECT_EQ(ler_arquivo(versoes[1]), TRES);
    EXPECT_EQ(ler_arquivo(versoes[0]), TRES_COM_X);
    EXPECT_EQ(listar_diretorio(pasta), std::vector<std::string>{caso.nome});  // nenhuma sobra
    for (const auto& [nome, alvo] : caso.links) {
      EXPECT_TRUE(std::filesystem::is_symlink(base + "/" + nome)) << nome;
      EXPECT_EQ(std::filesystem::read_symlink(base + "/" + nome).string(), alvo);
    }
    std::vector<std::string> arvore = caso.arvore;
    arvore.insert(arvore.end(), de_sempre.begin(), de_sempre.end());
    std::sort(arvore.begin(), arvore.end());
    EXPECT_EQ(listar_arvore(base), arvore);
    EXPECT_EQ(ler_arquivo(arquivo()), DE_FORA);
  }
}

struct CasoAusente {
  std::string descricao;
  bool so_no_linux;
  std::string link;           // em base, apontando para outro/NOME; "" sem link
  std::string nome;           // o arquivo em outro/
  std::string caminho;        // o dado a --arquivo; "" é o absoluto de outro/NOME
  std::string nas_mensagens;  // o caminho como as mensagens o dizem; "" é o dado, como veio
  bool cria;                  // o diretório existe, e a criação grava em outro/NOME
};

// Um arquivo que não existe: o aviso de sempre, com o caminho dado (e o
// diretório de onde ele parte, se relativo), e a primeira mudança o cria lá,
// com as versões ao lado dele; antes, --versoes e --desfazer dizem que não
// há versões dele. Num diretório que não existe, o aviso não promete a
// criação, e as versões também não são um erro.
TEST_F(OutroArquivo, QueNaoExisteEAvisadoComOCaminhoECriadoLa) {
  const CasoAusente casos[] = {
      {"em outro diretório", false, "", "novo.json", "../outro/novo.json", "", true},
      {"absoluto", false, "", "novo.json", "", "", true},
      {"por um link que ainda não leva a nada", true, "atalho.json", "novo.json", "../atalho.json", "", true},
      {"com um byte de controle", true, "", "n\x1b[2J.json", "../outro/n\x1b[2J.json", "../outro/n\\x1b[2J.json", true},
      {"num diretório que não existe", false, "", "novo.json", "../nao/novo.json", "", false},
  };
  const std::string so_titulos =
      "  id  nome      valor\n"
      "----  ------  -------\n";
  for (const CasoAusente& caso : casos) {
    SCOPED_TRACE(caso.descricao);
    if (caso.so_no_linux && sob_o_wine()) {
      pular_caso(caso.descricao, "links e bytes de controle num nome são do Linux");
      continue;
    }
    std::filesystem::remove_all(base);
    std::filesystem::create_directories(diretorio);
    std::filesystem::create_directory(base + "/outro");
    if (!caso.link.empty()) std::filesystem::create_symlink("outro/" + caso.nome, base + "/" + caso.link);
    preparar(DE_FORA);
    const std::string caminho = caso.caminho.empty() ? para_o_programa(base + "/outro/" + caso.nome) : caso.caminho;
    const std::string nas_mensagens = caso.nas_mensagens.empty() ? caminho : caso.nas_mensagens;
    conferir(rodar_com(diretorio, {"--arquivo", caminho, "--versoes"}),
             "nenhuma versão de " + nas_mensagens +
                 " guardada ainda: cada mudança guarda a lista que ela substitui\n",
             "", 0);
    conferir(rodar_com(diretorio, {"--desfazer", "--arquivo", caminho}), "",
             "cofrali: erro: não há versão guardada de " + nas_mensagens + " para desfazer; nada foi alterado\n", 1);

    const std::string de_onde = caso.caminho.empty() ? "" : " em " + para_o_programa(
                                                                   std::filesystem::canonical(diretorio).string());
    const std::string aviso =
        "cofrali: aviso: não há " + nas_mensagens + de_onde +
        (caso.cria ? ": a lista começa vazia, e o arquivo é criado na primeira mudança\n"
                   : ", nem o diretório ../nao/: a lista começa vazia, e nenhuma mudança pode ser gravada antes de ele "
                     "existir\n");
    if (caso.cria) {
      conferir(rodar_com(diretorio, {"--arquivo", caminho}, "4\nx\n5\n"),
               tela_inicial("0", so_titulos) + menu() + CRIAR +
                   em_verde("o {'id': 1, 'nome': 'x', 'valor': 5} acaba de ser criado") + menu_no_fim() + "\n",
               aviso, 0);
      EXPECT_EQ(ler_arquivo(base + "/outro/" + caso.nome), R"([{"id": 1, "nome": "x", "valor": 5}])");
      EXPECT_EQ(versoes_guardadas(base + "/outro", caso.nome).size(), 1u);
    } else {
      conferir(rodar_com(diretorio, {"--arquivo", caminho}), tela_inicial("0", so_titulos) + menu_no_fim() + "\n",
               aviso, 0);
    }
    std::vector<std::string> arvore = {"outro", "trabalho", "trabalho/investimentos.json"};
    if (caso.cria) arvore.insert(arvore.end(), {"outro/." + caso.nome + ".versoes", "outro/" + caso.nome});
    if (!caso.link.empty()) arvore.push_back(caso.link);
    std::sort(arvore.begin(), arvore.end());
    EXPECT_EQ(listar_arvore(base), arvore);
    EXPECT_EQ(ler_arquivo(arquivo()), DE_FORA);
  }
}

// Um arquivo que não pode ser lido: o erro e a dica dizem o caminho dado,
// com o byte de controle escapado, e nada muda.
TEST_F(OutroArquivo, QueNaoPodeSerLidoEDitoComOCaminho) {
  const std::vector<std::pair<std::string, std::string>> casos = {  // (nome em outro/, como as mensagens o dizem)
      {"ruim.json", "../outro/ruim.json"},
      {"r\x1b[2J.json", "../outro/r\\x1b[2J.json"},
  };
  for (const auto& [nome, nas_mensagens] : casos) {
    SCOPED_TRACE(nas_mensagens);
    if (sob_o_wine() && nome != "ruim.json") {
      pular_caso(nas_mensagens, "bytes de controle num nome são do Linux");
      continue;
    }
    std::filesystem::remove_all(base);
    std::filesystem::create_directories(base + "/outro");
    std::filesystem::create_directories(diretorio);
    preparar(DE_FORA);
    gravar_arquivo(base + "/outro/" + nome, "null");
    conferir(rodar_com(diretorio, {"--arquivo", "../outro/" + nome}, "4\nx\n5\n"), abertura(),
             "cofrali: erro: lendo '" + nas_mensagens +
                 "': o conteúdo deveria ser uma lista JSON ([...]), mas é null\n"
                 "cofrali: dica: o arquivo não foi alterado. Se ele está errado, corrija-o no lugar indicado acima, ou "
                 "renomeie-o (por exemplo para " + nas_mensagens + ".velho) para começar com uma lista vazia.\n",
             1);
    EXPECT_EQ(ler_arquivo(base + "/outro/" + nome), "null");
    EXPECT_EQ(listar_arvore(base),
              (std::vector<std::string>{"outro", "outro/" + nome, "trabalho", "trabalho/investimentos.json"}));
    EXPECT_EQ(ler_arquivo(arquivo()), DE_FORA);
  }
}

// Uma versão guardada dada como arquivo de dados (pelo caminho, ou por um
// link para ela) pode ser lida, mas nenhuma mudança a reescreve: o desfazer
// restauraria o que ela virou, e ela ganharia versões dentro das versões.
TEST_F(OutroArquivo, VersaoGuardadaComoArquivoDeDadosNaoEReescrita) {
  preparar(DE_FORA);
  gravar_arquivo(diretorio + "/x.csv", "nome;valor\nnovo;2\n");
  ASSERT_EQ(rodar_com(diretorio, {"--importar", "x.csv"}).status, 0);
  const std::string versoes = diretorio + "/.investimentos.json.versoes";
  std::string versao;
  for (const auto& entrada : std::filesystem::directory_iterator(versoes))
    if (entrada.path().extension() == ".json") versao = entrada.path().filename().string();
  ASSERT_FALSE(versao.empty());
  if (!sob_o_wine()) std::filesystem::create_symlink(".investimentos.json.versoes/" + versao, diretorio + "/link.json");
  const std::vector<std::pair<std::string, std::string>> casos = {  // (--arquivo, o que a mensagem diz)
      {".investimentos.json.versoes/" + versao, ".investimentos.json.versoes/" + versao},
      {"link.json", "link.json"},
  };
  for (const auto& [caminho, nas_mensagens] : casos) {
    SCOPED_TRACE(caminho);
    if (sob_o_wine() && caminho == "link.json") {
      pular_caso(caminho, "links simbólicos são do Linux");
      continue;
    }
    Execucao execucao = rodar_com(diretorio, {"--arquivo", caminho, "--importar", "x.csv"});
    EXPECT_EQ(execucao.saida, "");
    EXPECT_EQ(execucao.erros, "cofrali: erro: gravando '" + nas_mensagens +
                                  "': fica no diretório das versões guardadas '.investimentos.json.versoes/', em que "
                                  "só o programa escreve (para voltar a uma versão: cofrali --restaurar N); o arquivo "
                                  "ficou como estava; nada foi importado\n");
    EXPECT_EQ(execucao.status, 1);
    EXPECT_EQ(ler_arquivo(versoes + "/" + versao), DE_FORA);
    EXPECT_EQ(rodar_com(diretorio, {"--arquivo", caminho, "--listar"}).status, 0);  // ler, pode
  }
  std::vector<std::string> nomes;
  for (const auto& entrada : std::filesystem::directory_iterator(versoes)) nomes.push_back(entrada.path().filename().string());
  std::sort(nomes.begin(), nomes.end());
  const std::string nota = versao.substr(0, versao.size() - 5) + ".sobre";
  EXPECT_EQ(nomes, (std::vector<std::string>{versao, nota}));
}

// A trava é a do diretório do arquivo dado: com ela presa por outro, a
// criação espera (e diz o caminho dado); com a do diretório de trabalho
// presa, a criação nem a vê.
TEST_F(OutroArquivo, ATravaEADoDiretorioDoArquivo) {
  if (sob_o_wine()) GTEST_SKIP() << "flock do POSIX";
  const std::string outro = base + "/outro";
  std::filesystem::create_directory(outro);
  preparar(DE_FORA);
  for (const std::string& travado : {outro, diretorio}) {
    SCOPED_TRACE(travado);
    gravar_arquivo(outro + "/dados.json", TRES);
    int trava = open(travado.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_EQ(flock(trava, LOCK_EX), 0);
    OpcoesExecucao opcoes;
    opcoes.argumentos = {"--arquivo", "../outro/dados.json"};
    Sessao sessao = iniciar_sessao(diretorio, opcoes);
    ASSERT_TRUE(esperar_texto(&sessao, PROMPT_MENU));
    digitar(&sessao, "4\nx\n5\n");
    const std::string aviso = "cofrali: aviso: outra cópia do programa (processo " + std::to_string(getpid()) +
                              ") está gravando '../outro/dados.json'; esperando ela terminar (Ctrl+C desiste sem "
                              "gravar nada)\n";
    if (travado == outro) {
      ASSERT_TRUE(esperar_no_arquivo(sessao.arquivo_erros, aviso)) << ler_arquivo(sessao.arquivo_erros).value_or("?");
      EXPECT_EQ(ler_arquivo(outro + "/dados.json"), TRES);
    }
    close(trava);
    ASSERT_TRUE(esperar_texto(&sessao, "acaba de ser criado"));
    Execucao execucao = encerrar_sessao(&sessao);
    EXPECT_EQ(execucao.erros, travado == outro ? aviso : "");
    EXPECT_EQ(execucao.status, 0);
    EXPECT_EQ(ler_arquivo(outro + "/dados.json"), TRES_COM_X);
  }
  EXPECT_EQ(ler_arquivo(arquivo()), DE_FORA);
}

struct CasoArgumento {
  std::vector<std::string> argumentos;
  std::string saida, erros;
  int status;
};

// Sem o caminho, vazio, duas vezes (mesmo iguais), "-" ou terminado numa
// barra: status 2 com o porquê, em qualquer lugar da linha, e nada é lido
// nem criado. Com --version, ele é aceito e nada mais acontece.
TEST_F(OutroArquivo, ArgumentoQueNaoServeERecusadoComOPorque) {
  auto recusado = [](const std::string& por_que) { return "cofrali: erro: " + por_que + "; veja cofrali --help\n"; };
  const std::string vazio = recusado("--arquivo pede o caminho do arquivo de dados, e ele veio vazio");
  const CasoArgumento casos[] = {
      {{"--arquivo"}, "", recusado("--arquivo pede o caminho do arquivo de dados"), 2},
      {{"--versoes", "--arquivo"}, "", recusado("--arquivo pede o caminho do arquivo de dados"), 2},
      {{"--arquivo", ""}, "", vazio, 2},
      {{"--arquivo="}, "", vazio, 2},
      {{"--arquivo", "a.json", "--arquivo=b.json"}, "",
       recusado("--arquivo vem uma vez só, e veio duas: 'a.json' e 'b.json'"), 2},
      {{"--arquivo=a.json", "--versoes", "--arquivo", "a.json"}, "",
       recusado("--arquivo vem uma vez só, e veio duas: 'a.json' e 'a.json'"), 2},
      {{"--arquivo", "-"}, "",
       recusado("--arquivo não aceita -: o arquivo de dados é lido e regravado no lugar, e não pode ser a entrada "
                "nem a saída padrão (um arquivo chamado - é ./-)"),
       2},
      {{"--arquivo", "dados/"}, "", recusado("--arquivo pede o caminho de um arquivo, e 'dados/' termina numa barra"),
       2},
      {{"--arquivo", "a\x1b[2J/"}, "",
       recusado("--arquivo pede o caminho de um arquivo, e 'a\\x1b[2J/' termina numa barra"), 2},
      {{"--arquivo", "a.json", "--desfazer", "--versoes"}, "",
       recusado("--desfazer e --versoes não vão juntos: uma ação por vez"), 2},
      {{"--arquivo", "a.json", "--version"}, "cofrali 1.0.0\n", "", 0},
      {{"--", "--arquivo", "a.json"}, "", recusado("argumento desconhecido: '--arquivo'"), 2},
  };
  for (const CasoArgumento& caso : casos) {
    SCOPED_TRACE(testing::PrintToString(caso.argumentos));
    preparar(DE_FORA);
    conferir(rodar_com(diretorio, caso.argumentos, "4\nx\n5\n"), caso.saida, caso.erros, caso.status);
    EXPECT_EQ(listar_arvore(base), (std::vector<std::string>{"trabalho", "trabalho/investimentos.json"}));
    EXPECT_EQ(ler_arquivo(arquivo()), DE_FORA);
  }
}

}  // namespace
