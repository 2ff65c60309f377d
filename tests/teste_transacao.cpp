// A gravação como transação, vista de fora, contra outros processos e o
// tempo: outro programa mexendo no arquivo enquanto uma ação espera, duas
// cópias gravando ao mesmo tempo, a espera pela trava de outra cópia (e uma
// parada com Ctrl+Z), sinais no meio da gravação, e a ordem das chamadas ao
// sistema (strace).
#include "app_json.h"
#include "app_sistema_metades.h"
#include "programa.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <random>
#include <set>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace {


// Um arquivo de 300 mil registros, antes e depois de "4\nnovo\n5\n": o que
// um sinal no meio da gravação pode deixar.
std::pair<std::string, std::string> antes_e_depois_de_criar_novo() {
  std::vector<Investimento> lista = lista_grande(300000);
  std::string velho = codificar_investimentos(lista);
  lista.push_back({300001, "novo", 5, {}});
  return {velho, codificar_investimentos(lista)};
}

using Transacao = TesteComDiretorio;

// ---------------------------------------------------------------------------
// Outro programa mexe no arquivo enquanto a edição espera o novo nome: a
// edição vale para o arquivo como ele está na hora de gravar.

struct CasoDeFora {
  std::string descricao;
  std::function<void(const std::string& diretorio)> mexer;
  std::string depois_dos_prompts;  // o que a edição mostra antes de o menu voltar
  std::string arquivo;             // os bytes do arquivo no fim
  std::string erros;
};

void trocar_por_rename(const std::string& diretorio, const std::string& conteudo) {
  gravar_arquivo(diretorio + "/outro", conteudo);
  std::filesystem::rename(diretorio + "/outro", diretorio + "/investimentos.json");
}

TEST_F(Transacao, OutroProgramaMexeNoArquivoEnquantoAEdicaoEspera) {
  const std::string sem_nome = R"([{"id": 1, "valor": 10}])";
  const std::string falta_nome = PREFIXO_LEITURA + "elemento 1: falta o membro 'nome'\n";
  const CasoDeFora casos[] = {
      {"outra cópia cria",
       [](const std::string& d) { EXPECT_EQ(executar_cofrali(d, "4\nd\n40\n").erros, ""); },
       "{'id': 2, 'nome': 'novo', 'valor': 7}\n",
       R"([{"id": 1, "nome": "a", "valor": 10}, {"id": 2, "nome": "novo", "valor": 7}, )"
       R"({"id": 3, "nome": "c", "valor": 30}, {"id": 4, "nome": "d", "valor": 40}])",
       ""},
      {"outra cópia exclui outro",
       [](const std::string& d) { EXPECT_EQ(executar_cofrali(d, "3\n3\n").erros, ""); },
       "{'id': 2, 'nome': 'novo', 'valor': 7}\n",
       R"([{"id": 1, "nome": "a", "valor": 10}, {"id": 2, "nome": "novo", "valor": 7}])", ""},
      {"outra cópia exclui o que se edita",
       [](const std::string& d) { EXPECT_EQ(executar_cofrali(d, "3\n2\n").erros, ""); }, "",
       R"([{"id": 1, "nome": "a", "valor": 10}, {"id": 3, "nome": "c", "valor": 30}])",
       "cofrali: erro: nenhum investimento tem o id 2; nada foi alterado\n"},
      {"outra cópia edita outro",
       [](const std::string& d) { EXPECT_EQ(executar_cofrali(d, "2\n1\nx\n\n").erros, ""); },
       "{'id': 2, 'nome': 'novo', 'valor': 7}\n",
       R"([{"id": 1, "nome": "x", "valor": 10}, {"id": 2, "nome": "novo", "valor": 7}, )"
       R"({"id": 3, "nome": "c", "valor": 30}])",
       ""},
      {"arquivo inválido posto no lugar por rename",
       [&](const std::string& d) { trocar_por_rename(d, sem_nome); }, "", sem_nome, falta_nome},
      {"arquivo reescrito no lugar, inválido",
       [&](const std::string& d) { gravar_arquivo(d + "/investimentos.json", sem_nome); }, "", sem_nome,
       falta_nome},
  };
  for (const CasoDeFora& caso : casos) {
    SCOPED_TRACE(caso.descricao);
    preparar(TRES);
    Sessao sessao = iniciar_sessao(diretorio);
    ASSERT_TRUE(esperar_texto(&sessao, PROMPT_MENU));
    digitar(&sessao, "2\n2\n");
    ASSERT_TRUE(esperar_texto(&sessao, "Digite o novo nome: "));
    caso.mexer(diretorio);
    digitar(&sessao, "novo\n7\n");
    ASSERT_TRUE(esperar_texto(&sessao, "Digite o novo valor: "));
    size_t antes = sessao.visto;
    ASSERT_TRUE(esperar_texto(&sessao, PROMPT_MENU));
    EXPECT_EQ(sessao.lido.substr(antes), caso.depois_dos_prompts + menu_no_fim());
    Execucao execucao = encerrar_sessao(&sessao);
    EXPECT_EQ(execucao.erros, caso.erros);
    EXPECT_EQ(execucao.status, caso.erros.empty() ? 0 : 1);  // um script vê que a edição não aconteceu
    EXPECT_EQ(ler_arquivo(arquivo()), caso.arquivo);
    EXPECT_EQ(outros_nomes(diretorio), std::vector<std::string>{});
  }
}

// Um link trocado enquanto a edição espera: ela lê e valida o que o link
// aponta na hora de gravar, e não escreve num arquivo que não é uma lista.
TEST_F(Transacao, LinkTrocadoEnquantoAEdicaoEsperaNaoEEscritoPorCima) {
  if (sob_o_wine()) GTEST_SKIP() << "sem links simbólicos no Windows";
  std::filesystem::create_directory(base + "/outro");
  const std::string alheio = "não é uma lista\n";
  gravar_arquivo(base + "/outro/notas.txt", alheio);
  preparar(TRES);
  Sessao sessao = iniciar_sessao(diretorio);
  ASSERT_TRUE(esperar_texto(&sessao, PROMPT_MENU));
  digitar(&sessao, "2\n2\n");
  ASSERT_TRUE(esperar_texto(&sessao, "Digite o novo nome: "));
  std::filesystem::create_symlink(base + "/outro/notas.txt", diretorio + "/link");
  std::filesystem::rename(diretorio + "/link", arquivo());
  digitar(&sessao, "novo\n7\n");
  ASSERT_TRUE(esperar_texto(&sessao, PROMPT_MENU));
  Execucao execucao = encerrar_sessao(&sessao);
  EXPECT_TRUE(execucao.erros.starts_with(PREFIXO_LEITURA)) << execucao.erros;
  EXPECT_EQ(std::count(execucao.erros.begin(), execucao.erros.end(), '\n'), 1) << execucao.erros;
  EXPECT_EQ(ler_arquivo(base + "/outro/notas.txt"), alheio);
  EXPECT_TRUE(std::filesystem::is_symlink(arquivo()));
  EXPECT_EQ(listar_diretorio(base + "/outro"), std::vector<std::string>{"notas.txt"});
}

// ---------------------------------------------------------------------------
// Duas cópias mudando um arquivo grande ao mesmo tempo, várias vezes: nenhuma
// mudança se perde. Nas rodadas pares uma cria e a outra exclui; nas ímpares
// as duas criam.

// Uma cópia que acha a trava com a outra gravando espera por ela, e, se a
// espera passa de um segundo (uma gravação lenta numa máquina carregada),
// diz isso uma vez: a saída de erros dela é esse aviso ou nada. O aviso
// nomeia a outra, ou ninguém, se ela soltou a trava antes de ser achada (e
// sempre no Windows, onde o programa não sabe quem trava).
std::string aviso_se_esperou(const std::string& erros, pid_t outra) {
  for (unsigned long processo : {static_cast<unsigned long>(outra), 0ul})
    if (erros == aviso_de_espera(processo)) return erros;
  return "";
}

TEST_F(Transacao, DuasCopiasAoMesmoTempoNaoPerdemMudancas) {
  const int64_t QUANTOS = sob_o_wine() ? 20000 : 100000;
  const int RODADAS = 6;
  preparar(codificar_investimentos(lista_grande(QUANTOS)));
  std::set<std::string> criados;
  std::set<int64_t> excluidos;
  for (int rodada = 0; rodada < RODADAS; ++rodada) {
    // Um char, e não "A": com um literal curto, o GCC 12 dá um -Wrestrict falso.
    std::string a = 'A' + std::to_string(rodada), b = 'B' + std::to_string(rodada);
    std::string entrada_b = rodada % 2 == 0 ? "3\n" + std::to_string(rodada + 1) + "\n" : "4\n" + b + "\n2\n";
    Sessao primeira = iniciar_sessao(diretorio), segunda = iniciar_sessao(diretorio);
    digitar(&primeira, "4\n" + a + "\n1\n");
    digitar(&segunda, entrada_b);
    const pid_t pid_da_primeira = primeira.processo, pid_da_segunda = segunda.processo;
    Execucao uma = encerrar_sessao(&primeira), outra = encerrar_sessao(&segunda);
    EXPECT_EQ(uma.erros, aviso_se_esperou(uma.erros, pid_da_segunda)) << rodada;
    EXPECT_EQ(outra.erros, aviso_se_esperou(outra.erros, pid_da_primeira)) << rodada;
    EXPECT_EQ(uma.status, 0) << rodada;
    EXPECT_EQ(outra.status, 0) << rodada;
    criados.insert(a);
    if (rodada % 2 == 0) excluidos.insert(rodada + 1);
    else criados.insert(b);
  }
  std::vector<Investimento> lista;
  std::string erro;
  ASSERT_TRUE(decodificar_investimentos(*ler_arquivo(arquivo()), &lista, &erro)) << erro;
  EXPECT_EQ(lista.size(), QUANTOS + criados.size() - excluidos.size());
  std::set<std::string> achados;
  for (size_t i = 0; i < lista.size(); ++i) {
    EXPECT_EQ(excluidos.count(lista[i].id), 0u) << lista[i].id;
    if (i > 0) {
      EXPECT_LT(lista[i - 1].id, lista[i].id);  // ids únicos e crescentes: nenhum criado em dobro
    }
    if (lista[i].id > QUANTOS) achados.insert(lista[i].nome);
  }
  EXPECT_EQ(achados, criados);
  EXPECT_EQ(outros_nomes(diretorio), std::vector<std::string>{});
}

// Inicia o ajudante segurar.exe no diretório dos dados, segurando `arquivo`
// (relativo a ele), e espera o aviso "segurando" em `base`. Devolve o
// processo do ajudante, -1 se o aviso não veio.
static pid_t iniciar_ajudante(const char* ajudante, const std::string& diretorio, const std::string& base,
                              const std::string& arquivo) {
  pid_t segurando = fork();
  if (segurando == 0) {
    if (chdir(diretorio.c_str()) != 0) _exit(126);
    std::string comando = std::string(ajudante) + " " + arquivo;
    execl("/bin/sh", "sh", "-c", comando.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  bool avisou = esperar_ate([&] { return std::filesystem::exists(base + "/segurando"); },
                            std::chrono::milliseconds(1), std::chrono::seconds(30));
  return avisou ? segurando : -1;
}

// No Windows, um programa que está com o arquivo aberto sem deixar renomear
// por cima (um antivírus, um indexador: aqui o ajudante segurar.exe) faz a
// troca ser recusada, e ela é tentada de novo por um instante. Se nesse
// instante outro programa grava o arquivo, a tentativa seguinte vê que ele
// mudou e recomeça com o conteúdo novo: a mudança de fora não se perde.
TEST_F(Transacao, TrocaRecusadaConfereOArquivoAntesDeCadaNovaTentativa) {
  const char* ajudante = std::getenv("COFRALI_SEGURAR");
  if (!sob_o_wine() || ajudante == nullptr) GTEST_SKIP() << "só o Windows recusa trocar um arquivo aberto";
  preparar(TRES);
  pid_t segurando = iniciar_ajudante(ajudante, diretorio, base, "investimentos.json");
  ASSERT_GT(segurando, 0) << "o ajudante não avisou que segura o arquivo";
  Sessao sessao = iniciar_sessao(diretorio);
  ASSERT_TRUE(esperar_texto(&sessao, PROMPT_MENU));
  digitar(&sessao, "4\nnovo\n7\n");
  // O temporário pronto e a troca recusada: a gravação está tentando de novo.
  ASSERT_TRUE(esperar_ate([&] { return !outros_nomes(diretorio).empty(); }));
  usleep(150000);
  const std::string de_fora = R"([{"id": 1, "nome": "a", "valor": 10}, {"id": 9, "nome": "de fora", "valor": 90}])";
  gravar_arquivo(arquivo(), de_fora);
  usleep(150000);
  gravar_arquivo(base + "/soltar", "");
  int estado;
  waitpid(segurando, &estado, 0);
  ASSERT_TRUE(esperar_texto(&sessao, PROMPT_MENU));
  Execucao execucao = encerrar_sessao(&sessao);
  EXPECT_EQ(execucao.erros, "");
  EXPECT_EQ(execucao.status, 0);
  EXPECT_EQ(ler_arquivo(arquivo()), R"([{"id": 1, "nome": "a", "valor": 10}, {"id": 9, "nome": "de fora", "valor": 90}, )"
                                    R"({"id": 10, "nome": "novo", "valor": 7}])");
  EXPECT_EQ(outros_nomes(diretorio), std::vector<std::string>{});
}

// No Windows, a troca para um arquivo que ainda não existe também só ocupa
// um lugar livre: um arquivo que outro programa cria logo depois da última
// conferência não é sobrescrito. O ajudante trocar.exe chama a troca da
// metade do Windows com uma conferência que cria o arquivo.
TEST_F(Transacao, TrocaDoWindowsNaoSobrescreveArquivoCriadoDepoisDaConferencia) {
  const char* ajudante = std::getenv("COFRALI_TROCAR");
  if (!sob_o_wine() || ajudante == nullptr) GTEST_SKIP() << "a troca da metade do Windows, pelo ajudante sob o Wine";
  EXPECT_EQ(saida_do_comando("cd '" + diretorio + "' && " + ajudante), "mudou por fora\nde fora");
  EXPECT_EQ(listar_diretorio(diretorio), std::vector<std::string>{"investimentos.json"});
}

// Um temporário cofrali-N.tmp é de uma gravação que morreu se o processo N
// não existe, ou se o processo N de agora nasceu depois do temporário (o
// número voltou a ser usado): esse é apagado pela próxima gravação. Um de um
// processo vivo que nasceu antes dele pode ser de uma gravação em andamento,
// e fica. O processo vivo aqui é o ajudante segurar.exe, que diz o próprio
// número; o temporário nasce antes ou depois dele, com outro nome, e é
// renomeado para o número dele (renomear não muda quando ele nasceu).
TEST_F(Transacao, TemporarioDeUmProcessoVivoSoFicaSeOProcessoNasceuAntesDele) {
  const char* ajudante = std::getenv("COFRALI_SEGURAR");
  if (!sob_o_wine() || ajudante == nullptr)
    GTEST_SKIP() << "só a metade do Windows confere quando o processo nasceu";
  for (bool temporario_antes : {true, false}) {
    SCOPED_TRACE(temporario_antes ? "temporário nascido antes do processo" : "processo nascido antes do temporário");
    preparar(TRES);
    std::filesystem::remove(base + "/segurando");
    std::filesystem::remove(base + "/soltar");
    gravar_arquivo(base + "/ancora", "");
    if (temporario_antes) gravar_arquivo(base + "/rascunho", "restos");
    usleep(100000);
    pid_t segurando = iniciar_ajudante(ajudante, diretorio, base, "../ancora");
    ASSERT_GT(segurando, 0) << "o ajudante não avisou que segura o arquivo";
    const std::string numero = ler_arquivo(base + "/segurando").value_or("");
    usleep(100000);
    if (!temporario_antes) gravar_arquivo(base + "/rascunho", "restos");
    const std::string temporario = diretorio + "/cofrali-" + numero + ".tmp";
    std::filesystem::rename(base + "/rascunho", temporario);
    Execucao execucao = rodar("4\nx\n5\n");
    EXPECT_EQ(execucao.erros, "");
    EXPECT_EQ(execucao.status, 0);
    EXPECT_EQ(ler_arquivo(arquivo()), TRES_COM_X);
    EXPECT_EQ(std::filesystem::exists(temporario), !temporario_antes) << numero;
    gravar_arquivo(base + "/soltar", "");
    int estado;
    waitpid(segurando, &estado, 0);
    std::filesystem::remove(temporario);
  }
}

// No Windows a trava é um mutex com nome. Uma cópia que morre com ele na mão
// (aqui parada no meio da gravação, com o temporário no diretório, e depois
// morta) o deixa abandonado: a cópia que esperava por ele o recebe e segue,
// apaga o temporário da morta e grava a sua mudança, só ela.
TEST_F(Transacao, TravaDeUmaCopiaMortaNoMeioDaGravacaoNaoPrendeAOutra) {
  if (!sob_o_wine()) GTEST_SKIP() << "a trava do Linux (flock) não fica abandonada: some com o processo";
  std::vector<Investimento> lista = lista_grande(300000);
  preparar(codificar_investimentos(lista));
  Sessao primeira = iniciar_sessao(diretorio);
  ASSERT_TRUE(esperar_texto(&primeira, PROMPT_MENU));
  digitar(&primeira, "4\nprimeira\n1\n");
  ASSERT_TRUE(esperar_ate([&] { return !outros_nomes(diretorio).empty(); }, std::chrono::milliseconds(1),
                          std::chrono::seconds(60)));
  kill(primeira.processo, SIGSTOP);
  Sessao segunda = iniciar_sessao(diretorio);
  ASSERT_TRUE(esperar_texto(&segunda, PROMPT_MENU));
  digitar(&segunda, "4\nsegunda\n2\n");
  // O aviso de espera diz que a segunda está presa na trava da primeira.
  EXPECT_TRUE(esperar_ate([&] {
    return ler_arquivo(segunda.arquivo_erros).value_or("").find("está gravando") != std::string::npos;
  }));
  kill(primeira.processo, SIGKILL);
  EXPECT_EQ(encerrar_sessao(&primeira).status, 128 + SIGKILL);
  ASSERT_TRUE(esperar_texto(&segunda, PROMPT_MENU));
  Execucao execucao = encerrar_sessao(&segunda);
  EXPECT_EQ(execucao.status, 0);
  lista.push_back({300001, "segunda", 2, {}});
  ASSERT_TRUE(ler_arquivo(arquivo()) == codificar_investimentos(lista));  // 20 MB: sem imprimir os dois
  EXPECT_EQ(outros_nomes(diretorio), std::vector<std::string>{});
}

// Um arquivo que outro programa não para de tocar durante a gravação: cada
// tentativa vê que ele mudou depois de lido, recomeça, e depois de cinco
// desiste com uma mensagem, sem escrever nada e sem deixar temporário.
TEST_F(Transacao, ArquivoQueNaoParaDeMudarFazAGravacaoDesistir) {
  if (sob_o_wine()) GTEST_SKIP() << "o ritmo do toque depende do Linux";
  const std::string velho = codificar_investimentos(lista_grande(300000));
  preparar(velho);
  std::atomic<bool> parar = false;
  std::thread toque([&] {
    // Só as datas mudam, não o conteúdo: o que a gravação confere é a versão.
    while (!parar) {
      utimensat(AT_FDCWD, arquivo().c_str(), nullptr, 0);
      usleep(1000);
    }
  });
  Execucao execucao = rodar("4\nnovo\n1\n");
  parar = true;
  toque.join();
  EXPECT_EQ(execucao.erros,
            "cofrali: erro: gravando 'investimentos.json': o arquivo mudou por fora 5 vezes seguidas enquanto era "
            "gravado; nada foi alterado\n");
  EXPECT_EQ(execucao.status, 1);
  ASSERT_TRUE(ler_arquivo(arquivo()) == velho);  // 13 MB: sem imprimir os dois
  EXPECT_EQ(outros_nomes(diretorio), std::vector<std::string>{});
}

// ---------------------------------------------------------------------------
// Sinais no meio da gravação de um arquivo grande. INT, TERM e HUP esperam a
// gravação terminar (o arquivo novo, nenhum temporário) e então encerram com
// 128 + n; KILL não espera nada: fica o velho ou o novo, e o temporário que
// sobrar é apagado pela gravação seguinte.

TEST_F(Transacao, SinaisNoMeioDaGravacao) {
  if (sob_o_wine()) GTEST_SKIP() << "sinais do POSIX";
  const auto [velho, novo] = antes_e_depois_de_criar_novo();
  const std::string entrada = "4\nnovo\n5\n";

  // Quanto dura uma execução inteira, para espalhar os sinais por ela.
  preparar(velho);
  auto inicio = std::chrono::steady_clock::now();
  ASSERT_EQ(rodar(entrada).status, 0);
  long micros = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - inicio).count();
  ASSERT_TRUE(ler_arquivo(arquivo()) == novo);

  std::mt19937 sorteio(20261214);
  for (int sinal : {SIGINT, SIGTERM, SIGHUP, SIGKILL}) {
    SCOPED_TRACE(strsignal(sinal));
    int durante = 0, velhos = 0, novos = 0;
    for (int rodada = 0; rodada < 12; ++rodada) {
      preparar(velho);
      Sessao sessao = iniciar_sessao(diretorio);
      digitar(&sessao, entrada);
      fechar_entrada(&sessao);
      // Nas rodadas pares o sinal sai assim que o temporário aparece; nas
      // ímpares, num momento ao acaso, concentrado na segunda metade, onde
      // fica a gravação (depois das duas leituras da abertura).
      if (rodada % 2 == 0) {
        esperar_ate([&] { return !outros_nomes(diretorio).empty() || !ainda_rodando(sessao.processo); },
                    std::chrono::microseconds(100));
      } else {
        std::uniform_int_distribution<long> momento(micros * 3 / 10, micros * 11 / 10);
        usleep(static_cast<useconds_t>(momento(sorteio)));
      }
      bool gravando = !outros_nomes(diretorio).empty();
      kill(sessao.processo, sinal);
      Execucao execucao = encerrar_sessao(&sessao);

      std::optional<std::string> ficou = ler_arquivo(arquivo());
      ASSERT_TRUE(ficou == velho || ficou == novo) << "rodada " << rodada << ": " << (ficou ? ficou->size() : 0);
      (ficou == velho ? velhos : novos)++;
      // As versões guardadas são sempre arquivos inteiros: a lista velha (o
      // tamanho de cada uma, e os bytes da mais nova; ler todas as vinte a
      // cada rodada custaria mais que o resto do teste).
      const std::vector<std::string> versoes = versoes_guardadas(diretorio);
      for (const std::string& versao : versoes) {
        EXPECT_EQ(std::filesystem::file_size(versao), velho.size()) << "rodada " << rodada << ": " << versao;
      }
      if (!versoes.empty()) {
        EXPECT_TRUE(ler_arquivo(versoes[0]) == velho) << "rodada " << rodada;
      }
      EXPECT_TRUE(execucao.status == 0 || execucao.status == 128 + sinal) << execucao.status;
      if (sinal != SIGKILL) {
        EXPECT_EQ(outros_nomes(diretorio), std::vector<std::string>{}) << "rodada " << rodada;
        // Com o temporário já no diretório, a gravação chega ao fim.
        if (gravando) {
          EXPECT_TRUE(ficou == novo) << "rodada " << rodada;
        }
      }
      durante += gravando;
    }
    std::cout << "[ " << strsignal(sinal) << " ] 12 rodadas: " << durante << " no meio da gravação, " << velhos
              << " com o arquivo velho, " << novos << " com o novo\n";
    EXPECT_GT(durante, 0) << "nenhum sinal chegou durante uma gravação";
  }
  // Depois das mortes, uma gravação a mais deixa o diretório limpo.
  preparar(velho);
  Execucao execucao = rodar(entrada);
  EXPECT_EQ(execucao.erros, "");
  EXPECT_TRUE(ler_arquivo(arquivo()) == novo);
  EXPECT_EQ(outros_nomes(diretorio), std::vector<std::string>{});
}

// Um arquivo criado por outro programa entre a última conferência e a troca
// (segurada aqui meio segundo pelo strace) não é sobrescrito: a troca de um
// arquivo novo só ocupa um lugar livre, e a transação recomeça com ele.
TEST_F(Transacao, ArquivoCriadoPorOutroBemNaHoraDaTrocaNaoESobrescrito) {
  if (sob_o_wine()) GTEST_SKIP() << "chamadas do Linux";
  OpcoesExecucao opcoes;
  opcoes.ambiente = {"ASAN_OPTIONS=detect_leaks=0"};  // o LeakSanitizer não roda sob ptrace
  const std::string de_fora = R"([{"id": 7, "nome": "de fora", "valor": 70}])";
  std::thread outro([&] {
    esperar_ate([&] { return !outros_nomes(diretorio).empty(); }, std::chrono::microseconds(500));
    usleep(200000);  // o temporário está pronto e a troca, segurada
    gravar_arquivo(arquivo() + ".outro", de_fora);
    std::filesystem::rename(arquivo() + ".outro", arquivo());
  });
  Execucao execucao = executar_cofrali(diretorio, "4\nnovo\n5\n", opcoes,
                                       {"strace", "-f", "-qq", "-o", "/dev/null", "-e", "trace=renameat2",
                                        "-e", "inject=renameat2:delay_enter=600000:when=1"});
  outro.join();
  EXPECT_EQ(execucao.erros, aviso_sem_arquivo(diretorio));
  EXPECT_EQ(ler_arquivo(arquivo()),
            R"([{"id": 7, "nome": "de fora", "valor": 70}, {"id": 8, "nome": "novo", "valor": 5}])");
  EXPECT_EQ(outros_nomes(diretorio), std::vector<std::string>{});
}

// Num sistema de arquivos sem RENAME_NOREPLACE (aqui o strace faz o
// renameat2 responder EINVAL), o arquivo novo ocupa o lugar por um link
// físico, e o temporário sai: só o arquivo fica.
TEST_F(Transacao, SemRenameNoreplaceOArquivoNovoEntraPorUmLinkESoEleFica) {
  if (sob_o_wine()) GTEST_SKIP() << "chamadas do Linux";
  OpcoesExecucao opcoes;
  opcoes.ambiente = {"ASAN_OPTIONS=detect_leaks=0"};  // o LeakSanitizer não roda sob ptrace
  Execucao execucao = executar_cofrali(diretorio, "4\nnovo\n5\n", opcoes,
                                       {"strace", "-f", "-qq", "-o", "/dev/null", "-e", "trace=renameat2",
                                        "-e", "inject=renameat2:error=EINVAL"});
  EXPECT_EQ(execucao.erros, aviso_sem_arquivo(diretorio));
  EXPECT_EQ(execucao.status, 0);
  EXPECT_EQ(ler_arquivo(arquivo()), R"([{"id": 1, "nome": "novo", "valor": 5}])");
  EXPECT_EQ(listar_diretorio(diretorio), std::vector<std::string>{"investimentos.json"});
  struct stat estado;
  ASSERT_EQ(stat(arquivo().c_str(), &estado), 0);
  EXPECT_EQ(estado.st_nlink, 1u);
}

// O tratador dos pedidos de término do console do Windows. Fora de uma
// gravação, todo pedido encerra na hora. No meio dela, Ctrl+C e Ctrl+Break
// encerram quando ela termina; fechar a janela, sair da sessão e desligar
// encerram o processo assim que o tratador volta, e por isso ele só volta
// depois da gravação. O Wine não sabe mandar esses três: a decisão é vista
// aqui, em cada combinação.
TEST(TratadorDoConsole, CadaPedidoDentroEForaDeUmaGravacao) {
  using P = PedidoDoConsole;
  using R = RespostaAoPedido;
  struct Caso {
    P pedido;
    bool gravando;
    R resposta;
  };
  const Caso casos[] = {
      {P::ctrl_c, false, R::encerrar_agora},          {P::ctrl_c, true, R::encerrar_depois},
      {P::ctrl_break, false, R::encerrar_agora},      {P::ctrl_break, true, R::encerrar_depois},
      {P::fechar_a_janela, false, R::encerrar_agora}, {P::fechar_a_janela, true, R::esperar_e_deixar_fechar},
      {P::sair_da_sessao, false, R::encerrar_agora},  {P::sair_da_sessao, true, R::esperar_e_deixar_fechar},
      {P::desligar, false, R::encerrar_agora},        {P::desligar, true, R::esperar_e_deixar_fechar},
      {P::outro, false, R::nao_e_comigo},             {P::outro, true, R::nao_e_comigo},
  };
  for (const Caso& caso : casos)
    EXPECT_EQ(responder_ao_pedido(caso.pedido, caso.gravando), caso.resposta)
        << "pedido " << static_cast<int>(caso.pedido) << (caso.gravando ? ", gravando" : ", fora de uma gravação");
}

// Com a música tocando (numa thread parada, escrevendo num FIFO que ninguém
// lê), um Ctrl+C no meio da gravação ainda espera por ela: a thread da música
// nunca recebe o sinal.
TEST_F(Transacao, CtrlCNoMeioDaGravacaoComAMusicaTocandoEsperaAGravacao) {
  if (sob_o_wine()) GTEST_SKIP() << "sinais do POSIX e o ALSA";
  const auto [velho, novo] = antes_e_depois_de_criar_novo();
  const std::string fifo = base + "/som";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  gravar_arquivo(base + "/alsa.conf", "pcm.!default {\n  type file\n  slave.pcm { type null }\n  file \"" + fifo +
                                          "\"\n  format \"raw\"\n}\n");
  gravar_arquivo(diretorio + "/1. Rarev Ivar.wav", montar_wav(2, 44100, gerar_tom(2, 44100, 2.0)));
  OpcoesExecucao opcoes;
  opcoes.ambiente = {"ALSA_CONFIG_PATH=" + base + "/alsa.conf"};
  auto gravando = [&] {
    std::vector<std::string> nomes = listar_diretorio(diretorio);
    return std::any_of(nomes.begin(), nomes.end(), [](const std::string& nome) { return nome.ends_with(".tmp"); });
  };
  for (int rodada = 0; rodada < 6; ++rodada) {
    SCOPED_TRACE(rodada);
    preparar(velho);
    Sessao sessao = iniciar_sessao(diretorio, opcoes);
    digitar(&sessao, "4\nnovo\n5\n");
    esperar_ate([&] { return gravando() || !ainda_rodando(sessao.processo); }, std::chrono::microseconds(100));
    ASSERT_TRUE(gravando()) << "o Ctrl+C não chegou no meio da gravação";
    kill(sessao.processo, SIGINT);
    Execucao execucao = encerrar_sessao(&sessao);
    ASSERT_TRUE(ler_arquivo(arquivo()) == novo) << "a gravação não terminou";
    EXPECT_EQ(execucao.status, 128 + SIGINT);
    EXPECT_FALSE(gravando());
  }
}

// Só o temporário de um processo que não existe mais é apagado: nunca o de
// uma gravação viva, nem um arquivo que não tem o nome dos nossos.
TEST_F(Transacao, SoOTemporarioDeUmProcessoMortoEApagado) {
  if (sob_o_wine()) GTEST_SKIP() << "números de processo do POSIX";
  pid_t morto = fork();
  if (morto == 0) _exit(0);
  waitpid(morto, nullptr, 0);
  const std::string do_morto = "cofrali-" + std::to_string(morto) + ".tmp";
  const std::string do_vivo = "cofrali-" + std::to_string(getpid()) + ".tmp";
  // Como usuário comum, o processo vivo (este teste) é de outro usuário:
  // o sistema nega olhar para ele, o que não quer dizer que esteja morto.
  for (bool usuario_comum : {false, true}) {
    SCOPED_TRACE(usuario_comum ? "como usuário comum" : "como root");
    std::filesystem::remove_all(diretorio);
    std::filesystem::create_directory(diretorio);
    for (const std::string& nome : {do_morto, do_vivo, std::string("cofrali-007.tmp"), std::string("cofrali-x.tmp")})
      gravar_arquivo(diretorio + "/" + nome, "sobra");
    preparar(TRES);
    OpcoesExecucao opcoes;
    opcoes.usuario_comum = usuario_comum;
    if (usuario_comum) dar_ao_usuario_comum();
    Execucao execucao = rodar("4\nd\n40\n", opcoes);
    EXPECT_EQ(execucao.erros, "");
    std::vector<std::string> esperado = {"cofrali-007.tmp", do_vivo, "cofrali-x.tmp", "investimentos.json"};
    std::sort(esperado.begin(), esperado.end());
    EXPECT_EQ(listar_diretorio(diretorio), esperado);
  }
}

// ---------------------------------------------------------------------------
// O que a gravação pede ao sistema, visto pelo strace: o diretório travado é
// o mesmo em que o temporário nasce e em que a troca acontece (nunca pelo
// caminho, que um link mudado no meio levaria a outro lugar); o temporário vai
// ao disco antes da troca, e o diretório depois. Uma queda de energia em
// qualquer ponto deixa a lista velha ou a nova; nenhum teste de morte consegue
// ver isso, a ordem das chamadas sim. Depois da troca, a nota da versão nasce
// no diretório das versões: ela não é o temporário da gravação.
TEST_F(Transacao, TemporarioVaiAoDiscoAntesDaTrocaEODiretorioDepois) {
  if (sob_o_wine()) GTEST_SKIP() << "chamadas do Linux";
  ASSERT_EQ(std::system("command -v strace > /dev/null"), 0) << "o strace vem de scripts/instalar-dependencias";
  preparar(TRES);
  OpcoesExecucao opcoes;
  opcoes.ambiente = {"ASAN_OPTIONS=detect_leaks=0"};  // o LeakSanitizer não roda sob ptrace
  const std::string registro = base + "/chamadas";
  Execucao execucao = executar_cofrali(diretorio, "4\nd\n40\n", opcoes,
                                       {"strace", "-f", "-o", registro, "-e",
                                        "trace=openat,fsync,fdatasync,rename,renameat,renameat2,close,flock"});
  ASSERT_EQ(execucao.erros, "");
  std::ifstream chamadas(registro);
  // Sem std::regex: compilada com os sanitizers, ela dá no GCC 12 um
  // -Wmaybe-uninitialized falso dentro da libstdc++.
  auto temporario_da_gravacao = [](const std::string& nome) {  // como o strace o escreve, com as aspas
    return nome.starts_with("\"cofrali-") && nome.ends_with(".tmp\"");
  };
  std::string travado, temporario, descritor_temporario;
  bool temporario_no_disco = false, trocou = false, diretorio_no_disco = false;
  for (std::string linha; std::getline(chamadas, linha);) {
    const ChamadaDoStrace chamada = ler_chamada_do_strace(linha);
    const std::vector<std::string>& argumentos = chamada.argumentos;
    if (chamada.nome == "flock" && argumentos.size() == 2 && argumentos[1].starts_with("LOCK_EX") &&
        chamada.resultado == "0") {
      travado = argumentos[0];
    } else if (!trocou && chamada.nome == "openat" && argumentos.size() >= 3 && temporario_da_gravacao(argumentos[1]) &&
               argumentos[2].find("O_CREAT") != std::string::npos && !chamada.resultado.starts_with("-")) {
      EXPECT_EQ(argumentos[0], travado) << "o temporário nasce fora do diretório travado";
      temporario = argumentos[1];
      descritor_temporario = chamada.resultado;
    } else if ((chamada.nome == "fsync" || chamada.nome == "fdatasync") && argumentos.size() == 1 &&
               chamada.resultado == "0") {
      if (!trocou && argumentos[0] == descritor_temporario) temporario_no_disco = true;
      if (trocou && argumentos[0] == travado) diretorio_no_disco = true;
    } else if ((chamada.nome == "renameat" || chamada.nome == "renameat2") && argumentos.size() >= 4 &&
               temporario_da_gravacao(argumentos[1]) && argumentos[3] == "\"investimentos.json\"" &&
               chamada.resultado == "0") {
      EXPECT_EQ(argumentos[0], travado) << "a troca acontece fora do diretório travado";
      EXPECT_EQ(argumentos[2], travado);
      EXPECT_EQ(argumentos[1], temporario);
      EXPECT_TRUE(temporario_no_disco) << "rename antes do fsync do temporário";
      trocou = true;
    }
  }
  EXPECT_FALSE(travado.empty()) << "o diretório não foi travado";
  EXPECT_TRUE(trocou);
  EXPECT_TRUE(diretorio_no_disco) << "o diretório não foi ao disco depois do rename";
  EXPECT_EQ(ler_arquivo(arquivo()), R"([{"id": 1, "nome": "a", "valor": 10}, {"id": 2, "nome": "b", "valor": 20}, )"
                                    R"({"id": 3, "nome": "c", "valor": 30}, {"id": 4, "nome": "d", "valor": 40}])");
}

// ---------------------------------------------------------------------------
// Esperar por outra cópia


// Com a trava nas mãos de outro processo (este teste), a gravação espera; em
// cerca de um segundo avisa, uma vez, quem ela espera; Ctrl+C desiste sem
// gravar nada, e soltar a trava deixa a gravação terminar. A trava é a do
// diretório do arquivo de verdade: com investimentos.json um link para outro
// diretório, é lá que a gravação espera.
TEST_F(Transacao, EsperaPelaTravaEAvisadaECtrlCDesiste) {
  if (sob_o_wine()) GTEST_SKIP() << "flock do POSIX";
  const std::string aviso = aviso_de_espera(getpid());
  const std::string alvo = base + "/alvo";
  std::filesystem::create_directory(alvo);
  for (bool por_link : {false, true}) {
    for (bool desistir : {true, false}) {
      SCOPED_TRACE(std::string(por_link ? "por um link, " : "") + (desistir ? "Ctrl+C" : "a trava é solta"));
      std::filesystem::remove(arquivo());
      const std::string dados = por_link ? alvo + "/dados.json" : arquivo();
      gravar_arquivo(dados, TRES);
      if (por_link) std::filesystem::create_symlink("../alvo/dados.json", arquivo());
      int trava = open(por_link ? alvo.c_str() : diretorio.c_str(), O_RDONLY | O_DIRECTORY);
      ASSERT_EQ(flock(trava, LOCK_EX), 0);
      Sessao sessao = iniciar_sessao(diretorio);
      ASSERT_TRUE(esperar_texto(&sessao, PROMPT_MENU));
      digitar(&sessao, "4\nx\n5\n");
      ASSERT_TRUE(esperar_no_arquivo(sessao.arquivo_erros, aviso));
      // Uma espera mais longa ainda dá um aviso só.
      if (!desistir) usleep(1500 * 1000);
      if (desistir) kill(sessao.processo, SIGINT);
      close(trava);
      if (!desistir) {
        ASSERT_TRUE(esperar_texto(&sessao, PROMPT_MENU));
      }
      Execucao execucao = encerrar_sessao(&sessao);
      EXPECT_EQ(execucao.erros, aviso);
      EXPECT_EQ(execucao.status, desistir ? 128 + SIGINT : 0);
      EXPECT_EQ(ler_arquivo(dados), desistir ? TRES : TRES_COM_X);
      EXPECT_EQ(outros_nomes(diretorio), std::vector<std::string>{});
    }
  }
}

// Ctrl+Z (SIGTSTP) no meio de uma gravação espera por ela, como Ctrl+C: a
// cópia para logo depois, sem a trava, e outra cópia grava à vontade.
TEST_F(Transacao, CopiaParadaComCtrlZNaoPrendeAsOutras) {
  if (sob_o_wine()) GTEST_SKIP() << "sinais do POSIX";
  const std::string grande = lista_de(300000);
  preparar(grande);
  OpcoesExecucao opcoes;
  opcoes.grupo_proprio = true;  // num grupo órfão, o sistema descartaria o SIGTSTP
  Sessao parada = iniciar_sessao(diretorio, opcoes);
  ASSERT_TRUE(esperar_texto(&parada, PROMPT_MENU));
  digitar(&parada, "4\nparada\n1\n");
  // O sinal vai quando o temporário aparece: a gravação está no meio.
  esperar_ate([&] { return !outros_nomes(diretorio).empty(); }, std::chrono::microseconds(200));
  kill(parada.processo, SIGTSTP);
  int estado = 0;
  ASSERT_EQ(waitpid(parada.processo, &estado, WUNTRACED), parada.processo);
  EXPECT_TRUE(WIFSTOPPED(estado));

  Sessao outra = iniciar_sessao(diretorio);
  ASSERT_TRUE(esperar_texto(&outra, PROMPT_MENU));
  digitar(&outra, "4\noutra\n2\n");
  ASSERT_TRUE(esperar_texto(&outra, PROMPT_MENU));
  Execucao da_outra = encerrar_sessao(&outra);
  EXPECT_EQ(da_outra.erros, "");
  EXPECT_EQ(da_outra.status, 0);

  kill(parada.processo, SIGCONT);
  Execucao da_parada = encerrar_sessao(&parada);
  EXPECT_EQ(da_parada.erros, "");
  EXPECT_EQ(da_parada.status, 0);
  ASSERT_TRUE(ler_arquivo(arquivo()) == grande.substr(0, grande.size() - 1) +
                                            R"(, {"id": 300001, "nome": "parada", "valor": 1}, )"
                                            R"({"id": 300002, "nome": "outra", "valor": 2}])");
  EXPECT_EQ(outros_nomes(diretorio), std::vector<std::string>{});
}

// Uma cópia em segundo plano num terminal com tostop para (SIGTTOU) quando
// escreve nele. Ela não pode parar com a trava na mão: o aviso da gravação
// (aqui o de um link físico, na saída de erros, que é o terminal) sai só
// depois de soltar a trava e os sinais, e outra cópia grava enquanto ela
// está parada.
TEST_F(Transacao, CopiaEmSegundoPlanoNumTerminalNaoParaComATrava) {
  if (sob_o_wine()) GTEST_SKIP() << "terminais e controle de tarefas do POSIX";
  preparar(TRES);
  ASSERT_EQ(link(arquivo().c_str(), (diretorio + "/outro-nome.json").c_str()), 0);
  gravar_arquivo(base + "/entrada-da-copia", "4\nx\n5\n");
  int mestre = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(mestre, 0);
  ASSERT_EQ(grantpt(mestre), 0);
  ASSERT_EQ(unlockpt(mestre), 0);
  const std::string escravo = ptsname(mestre);
  int parou[2], terminar[2];
  ASSERT_EQ(pipe(parou), 0);
  ASSERT_EQ(pipe(terminar), 0);
  // O líder de uma sessão com o terminal; a cópia, num grupo de processos
  // que não é o do primeiro plano. Ele conta como ela parou e espera o teste
  // acabar para matá-la.
  pid_t lider = fork();
  if (lider == 0) {
    close(parou[0]);
    close(terminar[1]);  // senão o próprio líder nunca veria o fim do teste
    setsid();
    int terminal = open(escravo.c_str(), O_RDWR);
    struct termios modo;
    if (terminal < 0 || tcgetattr(terminal, &modo) != 0) _exit(2);
    modo.c_lflag |= TOSTOP;
    tcsetattr(terminal, TCSANOW, &modo);
    pid_t copia = fork();
    if (copia == 0) {
      setpgid(0, 0);
      int entrada = open((base + "/entrada-da-copia").c_str(), O_RDONLY);
      int saida = open((base + "/saida-da-copia").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (entrada < 0 || saida < 0 || chdir(diretorio.c_str()) != 0) _exit(126);
      dup2(entrada, 0);
      dup2(saida, 1);
      dup2(terminal, 2);
      close_range(3, ~0u, 0);
      execl(COFRALI_EXECUTAVEL, COFRALI_EXECUTAVEL, static_cast<char*>(nullptr));
      _exit(127);
    }
    setpgid(copia, copia);
    int estado = 0;
    waitpid(copia, &estado, WUNTRACED);
    char como = WIFSTOPPED(estado) && WSTOPSIG(estado) == SIGTTOU ? 'T' : WIFEXITED(estado) ? 'E' : '?';
    (void)!write(parou[1], &como, 1);
    char nada;
    (void)!read(terminar[0], &nada, 1);
    kill(copia, SIGKILL);
    waitpid(copia, &estado, 0);
    _exit(0);
  }
  close(parou[1]);
  close(terminar[0]);
  struct pollfd espera = {parou[0], POLLIN, 0};
  char como = '-';
  ASSERT_EQ(poll(&espera, 1, 20000), 1) << "a cópia em segundo plano não parou nem terminou";
  ASSERT_EQ(read(parou[0], &como, 1), 1);
  // Ela parou ao escrever no terminal: o caso que se quer ver aconteceu.
  EXPECT_EQ(como, 'T');
  EXPECT_EQ(ler_arquivo(arquivo()), TRES.substr(0, TRES.size() - 1) + R"(, {"id": 4, "nome": "x", "valor": 5}])");
  // Com ela parada, outra cópia grava (sem esperar por uma trava presa).
  Sessao outra = iniciar_sessao(diretorio);
  digitar(&outra, "4\ny\n6\n");
  Execucao execucao = encerrar_sessao(&outra);
  close(terminar[1]);
  waitpid(lider, nullptr, 0);
  close(parou[0]);
  close(mestre);
  EXPECT_EQ(execucao.status, 0) << execucao.erros;
  EXPECT_EQ(ler_arquivo(arquivo()), TRES.substr(0, TRES.size() - 1) +
                                        R"(, {"id": 4, "nome": "x", "valor": 5}, {"id": 5, "nome": "y", "valor": 6}])");
}

}  // namespace
