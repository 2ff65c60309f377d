// A transação de gravação chamada direto, dentro do processo, num diretório
// temporário: cada tipo de mudança com o arquivo como foi lido, mudado por
// fora no meio da gravação (uma vez: a tentativa seguinte o aceita), mudado
// só no conteúdo com a mesma data e o mesmo tamanho, apagado, criado e
// estragado no meio; e cada passo que pede algo ao sistema falhando, pela
// tabela do sistema da gravação.
#include "alocacao_que_falha.h"
#include "app_arquivo.h"
#include "app_json.h"
#include "app_planilha.h"
#include "app_sistema.h"
#include "programa.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <filesystem>
#include <map>
#include <new>
#include <stdexcept>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// O que outro programa grava no meio: o mesmo tamanho de TRES (programa.h),
// outro conteúdo.
const std::string OUTRO =
    R"([{"id": 1, "nome": "a", "valor": 10}, {"id": 2, "nome": "b", "valor": 20}, {"id": 9, "nome": "x", "valor": 90}])";

// O que acontece ao arquivo no meio da primeira tentativa de gravar.
enum class NoMeio { nada, mudado, mudado_mesma_data, apagado, criado, estragado };

void mexer(NoMeio como, const std::string& caminho) {
  switch (como) {
    case NoMeio::nada: break;
    case NoMeio::mudado:
    case NoMeio::criado: gravar_arquivo(caminho, OUTRO); break;
    case NoMeio::mudado_mesma_data: {
      // Só a data de mudança (ctime) denuncia: tamanho e mtime voltam iguais.
      struct stat antes;
      exigir(stat(caminho.c_str(), &antes) == 0, "ver a data de " + caminho);
      gravar_arquivo(caminho, OUTRO);
      const struct timespec datas[2] = {antes.st_atim, antes.st_mtim};
      exigir(utimensat(AT_FDCWD, caminho.c_str(), datas, 0) == 0, "voltar a data de " + caminho);
      break;
    }
    case NoMeio::apagado: std::filesystem::remove(caminho); break;
    case NoMeio::estragado: gravar_arquivo(caminho, R"([{"id": 1}])"); break;
  }
}

// Uma mudança de cada tipo, como as ações a montam: criar "novo" com 7,
// editar o nome do id 2, excluir o id 2.
Mudanca montar(const std::string& tipo) {
  if (tipo == "criar") return Criar{"novo", 7};
  if (tipo == "editar") return Editar{"2", "editado", "", 1};
  return Excluir{"2"};
}

// O que acontece no meio da gravação, com o original já aberto e lido: a
// tabela do sistema chama isto (uma vez) antes de criar o primeiro arquivo
// novo da gravação.
std::function<void()> no_meio;

SistemaDaGravacao sistema_que_mexe() {
  SistemaDaGravacao mexido;
  mexido.criar_exclusivo = [](const Diretorio& diretorio, const std::string& nome, bool novo, Descritor* criado) {
    if (no_meio) std::exchange(no_meio, nullptr)();
    return criar_exclusivo(diretorio, nome, novo, criado);
  };
  return mexido;
}

struct CasoGravacao {
  std::string tipo;
  bool existe_antes;
  NoMeio no_meio;
  Gravacao gravacao;
  std::optional<std::string> depois;  // nullopt: o arquivo não existe no fim
  std::string erro;
};

using GravacaoDireta = TesteComDiretorio;

TEST_F(GravacaoDireta, CadaMudancaComOArquivoComoEstaNaHoraDeGravar) {
  if (sob_o_wine()) GTEST_SKIP() << "a transação desta compilação, chamada direto, não a do Windows";
  const std::string estragado = R"([{"id": 1}])";
  const std::string falta_nome = "lendo '@': elemento 1: falta o membro 'nome'";
  const std::string criado_em_tres = TRES.substr(0, TRES.size() - 1) + R"(, {"id": 4, "nome": "novo", "valor": 7}])";
  const std::string criado_em_outro = OUTRO.substr(0, OUTRO.size() - 1) + R"(, {"id": 10, "nome": "novo", "valor": 7}])";
  const CasoGravacao casos[] = {
      {"criar", true, NoMeio::nada, Gravacao::gravada, criado_em_tres, ""},
      {"criar", true, NoMeio::mudado, Gravacao::gravada, criado_em_outro, ""},
      {"criar", true, NoMeio::mudado_mesma_data, Gravacao::gravada, criado_em_outro, ""},
      {"criar", true, NoMeio::apagado, Gravacao::gravada, R"([{"id": 1, "nome": "novo", "valor": 7}])", ""},
      {"criar", false, NoMeio::criado, Gravacao::gravada, criado_em_outro, ""},
      {"criar", true, NoMeio::estragado, Gravacao::erro, estragado, falta_nome},
      {"editar", true, NoMeio::nada, Gravacao::gravada,
       R"([{"id": 1, "nome": "a", "valor": 10}, {"id": 2, "nome": "editado", "valor": 20}, {"id": 3, "nome": "c", "valor": 30}])", ""},
      {"editar", true, NoMeio::mudado, Gravacao::gravada,
       R"([{"id": 1, "nome": "a", "valor": 10}, {"id": 2, "nome": "editado", "valor": 20}, {"id": 9, "nome": "x", "valor": 90}])", ""},
      {"editar", true, NoMeio::mudado_mesma_data, Gravacao::gravada,
       R"([{"id": 1, "nome": "a", "valor": 10}, {"id": 2, "nome": "editado", "valor": 20}, {"id": 9, "nome": "x", "valor": 90}])", ""},
      {"editar", true, NoMeio::apagado, Gravacao::sem_mudanca, std::nullopt, ""},
      {"editar", true, NoMeio::estragado, Gravacao::erro, estragado, falta_nome},
      {"excluir", true, NoMeio::nada, Gravacao::gravada,
       R"([{"id": 1, "nome": "a", "valor": 10}, {"id": 3, "nome": "c", "valor": 30}])", ""},
      {"excluir", true, NoMeio::mudado, Gravacao::gravada,
       R"([{"id": 1, "nome": "a", "valor": 10}, {"id": 9, "nome": "x", "valor": 90}])", ""},
      {"excluir", true, NoMeio::mudado_mesma_data, Gravacao::gravada,
       R"([{"id": 1, "nome": "a", "valor": 10}, {"id": 9, "nome": "x", "valor": 90}])", ""},
      {"excluir", true, NoMeio::apagado, Gravacao::sem_mudanca, std::nullopt, ""},
      {"excluir", true, NoMeio::estragado, Gravacao::erro, estragado, falta_nome},
  };
  for (const CasoGravacao& caso : casos) {
    SCOPED_TRACE(caso.tipo + " " + std::to_string(static_cast<int>(caso.no_meio)));
    std::filesystem::remove_all(diretorio);
    std::filesystem::create_directory(diretorio);
    const std::string caminho = diretorio + "/dados.json";
    if (caso.existe_antes) gravar_arquivo(caminho, TRES);
    std::string erro;
    Feito feito;
    const SistemaDaGravacao mexido = sistema_que_mexe();
    no_meio = [&] { mexer(caso.no_meio, caminho); };
    usar_sistema(&mexido);
    Gravacao gravacao = gravar_mudanca(caminho, montar(caso.tipo), &feito, &erro);
    usar_sistema(nullptr);
    no_meio = nullptr;
    EXPECT_EQ(gravacao, caso.gravacao);
    std::string erro_esperado = caso.erro;
    if (size_t arroba = erro_esperado.find('@'); arroba != std::string::npos) erro_esperado.replace(arroba, 1, caminho);
    EXPECT_EQ(erro, erro_esperado);
    EXPECT_EQ(ler_arquivo(caminho), caso.depois);
    EXPECT_EQ(listar_diretorio(diretorio), caso.depois ? std::vector<std::string>{"dados.json"}
                                                       : std::vector<std::string>{});
  }
}

// O que o processo segura: os descritores abertos, os sinais bloqueados.
struct Segurado {
  size_t descritores;
  std::vector<int> bloqueados;
  bool operator==(const Segurado&) const = default;
};

void PrintTo(const Segurado& segurado, std::ostream* saida) {
  *saida << segurado.descritores << " descritores abertos, sinais bloqueados:";
  for (int sinal : segurado.bloqueados) *saida << " " << sinal;
}

Segurado ver_o_que_o_processo_segura() {
  Segurado segurado{0, {}};
  for ([[maybe_unused]] const auto& entrada : std::filesystem::directory_iterator("/proc/self/fd"))
    ++segurado.descritores;
  sigset_t mascara;
  pthread_sigmask(SIG_BLOCK, nullptr, &mascara);
  for (int sinal = 1; sinal < NSIG; ++sinal)
    if (sigismember(&mascara, sinal) == 1) segurado.bloqueados.push_back(sinal);
  return segurado;
}

// Outra cópia consegue a trava do diretório agora, sem esperar?
bool trava_livre(const std::string& diretorio) {
  int descritor = open(diretorio.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  bool livre = descritor >= 0 && flock(descritor, LOCK_EX | LOCK_NB) == 0;
  if (descritor >= 0) close(descritor);
  return livre;
}

// Uma falha no meio de cada passo da gravação, com a trava na mão: a
// memória que acaba (que a gravação explica) e uma exceção que ela não
// conhece (que sobe a quem chamou), lançadas pela tabela do sistema ao abrir
// o original, ao lê-lo, ao criar o temporário e ao escrever nele. Nenhuma
// deixa a trava presa, os sinais bloqueados ou um descritor aberto, e o
// arquivo fica como estava.
std::string passo_que_lanca;
bool lanca_memoria = false;

void lancar_se(const std::string& passo) {
  if (passo != passo_que_lanca) return;
  passo_que_lanca.clear();
  if (lanca_memoria) throw std::bad_alloc();
  throw std::runtime_error("falha injetada");
}

TEST_F(GravacaoDireta, FalhaDepoisDaTravaSoltaTravaSinaisEDescritores) {
  if (sob_o_wine()) GTEST_SKIP() << "a transação desta compilação, chamada direto, não a do Windows";
  const std::string caminho = diretorio + "/dados.json";
  SistemaDaGravacao que_lanca;
  que_lanca.abrir_no_diretorio = [](const Diretorio& diretorio, const std::string& nome, Descritor* aberto) {
    lancar_se("abrir_no_diretorio");
    return abrir_no_diretorio(diretorio, nome, aberto);
  };
  que_lanca.ler_pedaco = [](int descritor, char* destino, size_t espaco, size_t* lidos) {
    lancar_se("ler_pedaco");
    return ler_pedaco(descritor, destino, espaco, lidos);
  };
  que_lanca.criar_exclusivo = [](const Diretorio& diretorio, const std::string& nome, bool novo, Descritor* criado) {
    lancar_se("criar_exclusivo");
    return criar_exclusivo(diretorio, nome, novo, criado);
  };
  que_lanca.escrever_tudo = [](int descritor, std::string_view conteudo) {
    lancar_se("escrever_tudo");
    return escrever_tudo(descritor, conteudo);
  };
  for (const std::string passo : {"abrir_no_diretorio", "ler_pedaco", "criar_exclusivo", "escrever_tudo"}) {
    for (bool memoria : {true, false}) {
      SCOPED_TRACE(passo + (memoria ? " sem memória" : " exceção"));
      gravar_arquivo(caminho, TRES);
      const Segurado antes = ver_o_que_o_processo_segura();
      passo_que_lanca = passo;
      lanca_memoria = memoria;
      usar_sistema(&que_lanca);
      std::string erro;
      Feito feito;
      std::optional<Gravacao> gravacao;
      std::string excecao;
      try {
        gravacao = gravar_mudanca(caminho, Criar{"novo", 7}, &feito, &erro);
      } catch (const std::runtime_error& subiu) {
        excecao = subiu.what();
      }
      usar_sistema(nullptr);
      EXPECT_EQ(passo_que_lanca, "");  // o passo chegou a ser dado
      if (memoria) {
        EXPECT_EQ(gravacao, Gravacao::erro);
        EXPECT_EQ(erro, "gravando '" + caminho + "': memória insuficiente; o arquivo ficou como estava");
        EXPECT_EQ(listar_diretorio(diretorio), std::vector<std::string>{"dados.json"});
      } else {
        EXPECT_EQ(gravacao, std::nullopt);
        EXPECT_EQ(excecao, "falha injetada");
      }
      EXPECT_EQ(ler_arquivo(caminho), TRES);
      // Com a trava presa, a próxima gravação esperaria para sempre: o teste
      // para aqui.
      ASSERT_EQ(ver_o_que_o_processo_segura(), antes);
      ASSERT_TRUE(trava_livre(diretorio));
    }
  }
}

// Leituras que falham por falta de memória, uma atrás da outra, não deixam
// o arquivo aberto: cada uma fecha o que abriu.
TEST_F(GravacaoDireta, LeituraQueFalhaFechaOArquivo) {
  if (sob_o_wine()) GTEST_SKIP() << "os descritores desta compilação, chamada direto";
  const std::string caminho = diretorio + "/dados.json";
  gravar_arquivo(caminho, TRES);
  const Segurado antes = ver_o_que_o_processo_segura();
  for (int vez = 0; vez < 5; ++vez) {
    std::string erro;
    EXPECT_THROW(percorrer_investimentos(caminho, [](const Investimento&) { throw std::bad_alloc(); }, &erro),
                 std::bad_alloc);
  }
  EXPECT_EQ(ver_o_que_o_processo_segura(), antes);
}

// ---------------------------------------------------------------------------
// A tabela de falhas da gravação, dentro do processo: cada passo que pede
// algo ao sistema falha com o erro que ele pode encontrar de verdade, pela
// tabela do sistema que a gravação usa. Em cada caso: o resultado, a
// mensagem, os avisos, os bytes do arquivo, o que fica no diretório e nas
// versões, a trava livre, os sinais e os descritores como estavam.

// Os passos que falham no caso em curso, com o errno de cada um.
std::map<std::string, int> falhas;

// O erro do passo, se ele cai no caso em curso; senão, nenhum.
Erro cai(const std::string& passo) {
  auto achada = falhas.find(passo);
  return achada == falhas.end() ? Erro{} : Erro{achada->second, {}};
}

// A tabela de verdade, com cada passo podendo cair antes de ir ao sistema.
SistemaDaGravacao sistema_que_cai() {
  SistemaDaGravacao falho;
  // Aberto e fechado de novo: o diretório sai como o de uma abertura que falhou.
  falho.abrir_diretorio = [](const std::string& prefixo, Diretorio* diretorio) {
    if (Erro erro = abrir_diretorio(prefixo, diretorio)) return erro;
    Erro erro = cai("abrir_diretorio");
    if (erro) fechar_diretorio(diretorio);
    return erro;
  };
  falho.travar_diretorio = [](Diretorio* diretorio, const AvisarEspera& avisar) {
    if (Erro erro = cai("travar_diretorio")) return erro;
    return travar_diretorio(diretorio, avisar);
  };
  falho.abrir_no_diretorio = [](const Diretorio& diretorio, const std::string& nome, Descritor* aberto) {
    if (Erro erro = cai("abrir_no_diretorio")) return erro;
    return abrir_no_diretorio(diretorio, nome, aberto);
  };
  falho.ler_pedaco = [](int descritor, char* destino, size_t espaco, size_t* lidos) {
    if (Erro erro = cai("ler_pedaco")) return erro;
    return ler_pedaco(descritor, destino, espaco, lidos);
  };
  falho.criar_exclusivo = [](const Diretorio& diretorio, const std::string& nome, bool novo, Descritor* criado) {
    if (Erro erro = cai("criar_exclusivo")) return erro;
    return criar_exclusivo(diretorio, nome, novo, criado);
  };
  falho.escrever_tudo = [](int descritor, std::string_view conteudo) {
    if (Erro erro = cai("escrever_tudo")) return erro;
    return escrever_tudo(descritor, conteudo);
  };
  falho.copiar_conteudo = [](int origem, int destino, int64_t* copiados) {
    if (Erro erro = cai("copiar_conteudo")) return erro;
    return copiar_conteudo(origem, destino, copiados);
  };
  falho.dar_dono_e_modo = [](int novo, int original, const Identidade& lida, std::string* aviso) {
    if (Erro erro = cai("dar_dono_e_modo")) return erro;
    return dar_dono_e_modo(novo, original, lida, aviso);
  };
  falho.levar_ao_disco = [](int descritor) {
    if (Erro erro = cai("levar_ao_disco")) return erro;
    return levar_ao_disco(descritor);
  };
  falho.abrir_subdiretorio = [](const Diretorio& diretorio, const std::string& nome, bool criar, Diretorio* sub) {
    if (Erro erro = cai("abrir_subdiretorio")) return erro;
    return abrir_subdiretorio(diretorio, nome, criar, sub);
  };
  falho.ligar_arquivo = [](const Diretorio& de, const std::string& nome, const Diretorio& para,
                           const std::string& novo) {
    if (Erro erro = cai("ligar_arquivo")) return erro;
    return ligar_arquivo(de, nome, para, novo);
  };
  falho.apagar = [](const Diretorio& diretorio, const std::string& nome) {
    if (Erro erro = cai("apagar")) return erro;
    return apagar(diretorio, nome);
  };
  falho.trocar_arquivo = [](const Diretorio& diretorio, const std::string& novo, const std::string& nome,
                            bool existe, const std::function<bool()>& conferir) {
    if (Erro erro = cai("trocar_arquivo")) return Troca{Troca::falhou, erro};
    return trocar_arquivo(diretorio, novo, nome, existe, conferir);
  };
  falho.sincronizar_diretorio = [](const Diretorio& diretorio) {
    if (Erro erro = cai("sincronizar_diretorio")) return erro;
    return sincronizar_diretorio(diretorio);
  };
  return falho;
}

struct CasoFalha {
  std::map<std::string, int> falhas;
  Gravacao gravacao;
  std::string erro;     // '@' é o caminho do arquivo, '#' o do diretório
  std::string avisos;   // o que sai na saída de erros, com '@' e '#' também
  bool mudou;           // o arquivo tem a lista nova
  size_t versoes;       // quantas versões ficam guardadas
  std::vector<std::string> sobra;  // o que mais fica no diretório
};

void PrintTo(const CasoFalha& caso, std::ostream* saida) {
  for (const auto& [passo, numero] : caso.falhas) *saida << passo << "=" << numero << " ";
}

TEST_F(GravacaoDireta, CadaPassoQueFalhaDeixaOArquivoETudoOMaisComoEstava) {
  if (sob_o_wine()) GTEST_SKIP() << "a transação desta compilação, chamada direto, não a do Windows";
  const std::string ficou = "; o arquivo ficou como estava";
  const std::string temporario = "cofrali-" + std::to_string(getpid()) + ".tmp";
  const CasoFalha casos[] = {
      {{}, Gravacao::gravada, "", "", true, 1, {}},
      {{{"abrir_diretorio", EACCES}}, Gravacao::erro,
       "gravando '@': não foi possível travar o diretório '#' contra outra cópia do programa: permissão negada" + ficou,
       "", false, 0, {}},
      {{{"travar_diretorio", ENOLCK}}, Gravacao::erro,
       "gravando '@': não foi possível travar o diretório '#' contra outra cópia do programa: "
       "erro do sistema ENOLCK" + ficou,
       "", false, 0, {}},
      {{{"abrir_no_diretorio", EIO}}, Gravacao::erro, "lendo '@': erro de entrada e saída no disco", "", false, 0, {}},
      {{{"ler_pedaco", EIO}}, Gravacao::erro, "lendo '@': erro de entrada e saída no disco", "", false, 0, {}},
      {{{"criar_exclusivo", ENOSPC}}, Gravacao::erro,
       "gravando '@': não foi possível criar o arquivo temporário no diretório '#': não há espaço livre no disco" +
           ficou,
       "", false, 0, {}},
      {{{"escrever_tudo", ENOSPC}}, Gravacao::erro, "gravando '@': não há espaço livre no disco" + ficou, "", false,
       0, {}},
      {{{"dar_dono_e_modo", EPERM}}, Gravacao::erro, "gravando '@': permissão negada" + ficou, "", false, 0, {}},
      {{{"levar_ao_disco", EIO}}, Gravacao::erro, "gravando '@': erro de entrada e saída no disco" + ficou, "", false,
       0, {}},
      // O temporário que não se apaga é dito, e fica; a versão que a tentativa
      // guardou também fica, igual ao arquivo.
      {{{"levar_ao_disco", EIO}, {"apagar", EPERM}}, Gravacao::erro,
       "gravando '@': erro de entrada e saída no disco" + ficou,
       "cofrali: aviso: o arquivo temporário '#" + temporario +
           "', com uma cópia dos dados, não pôde ser apagado: permissão negada; apague-o à mão\n",
       false, 1, {temporario}},
      {{{"trocar_arquivo", EXDEV}}, Gravacao::erro,
       "gravando '@': o arquivo está em outro sistema de arquivos" + ficou, "", false, 0, {}},
      {{{"trocar_arquivo", EBUSY}}, Gravacao::erro, "gravando '@': o arquivo está em uso por outro programa" + ficou,
       "", false, 0, {}},
      // Depois da troca, a mudança está feita: o que falha é só avisado. Aqui
      // nem o diretório das versões vai ao disco, e a versão sai.
      {{{"sincronizar_diretorio", EIO}}, Gravacao::gravada, "",
       "cofrali: aviso: gravando '@': a versão anterior não pôde ser guardada em '#.dados.json.versoes': erro de "
       "entrada e saída no disco; a mudança foi feita, mas não poderá ser desfeita\n"
       "cofrali: aviso: gravando '@': a mudança foi feita, mas o diretório não foi levado ao disco (erro de entrada "
       "e saída no disco): ela pode se perder se o computador desligar agora\n",
       true, 0, {}},
      // Sem link físico, a versão é uma cópia; sem espaço para ela, nada muda.
      {{{"ligar_arquivo", EXDEV}}, Gravacao::gravada, "", "", true, 1, {}},
      {{{"ligar_arquivo", EXDEV}, {"escrever_tudo", ENOSPC}}, Gravacao::erro,
       "gravando '@': não há espaço livre no disco" + ficou, "", false, 0, {}},
      // A cópia pelo sistema que falha: a versão não fica, e a mudança
      // acontece com o aviso.
      {{{"ligar_arquivo", EXDEV}, {"copiar_conteudo", ENOSPC}}, Gravacao::gravada, "",
       "cofrali: aviso: gravando '@': a versão anterior não pôde ser guardada em '#.dados.json.versoes': não há "
       "espaço livre no disco; a mudança foi feita, mas não poderá ser desfeita\n",
       true, 0, {}},
      {{{"abrir_subdiretorio", EACCES}}, Gravacao::gravada, "",
       "cofrali: aviso: gravando '@': a versão anterior não pôde ser guardada em '#.dados.json.versoes': permissão "
       "negada; a mudança foi feita, mas não poderá ser desfeita\n",
       true, 0, {}},
  };
  const std::string caminho = diretorio + "/dados.json";
  const std::string criado = TRES.substr(0, TRES.size() - 1) + R"(, {"id": 4, "nome": "novo", "valor": 7}])";
  const SistemaDaGravacao falho = sistema_que_cai();
  for (const CasoFalha& caso : casos) {
    SCOPED_TRACE(testing::PrintToString(caso));
    std::filesystem::remove_all(diretorio);
    std::filesystem::create_directory(diretorio);
    gravar_arquivo(caminho, TRES);
    const Segurado antes = ver_o_que_o_processo_segura();
    falhas = caso.falhas;
    usar_sistema(&falho);
    std::string erro;
    Feito feito;
    testing::internal::CaptureStderr();
    Gravacao gravacao = gravar_mudanca(caminho, montar("criar"), &feito, &erro);
    const std::string avisos = testing::internal::GetCapturedStderr();
    usar_sistema(nullptr);
    falhas.clear();
    auto com_caminhos = [&](std::string texto) {
      for (size_t onde; (onde = texto.find('@')) != std::string::npos;) texto.replace(onde, 1, caminho);
      for (size_t onde; (onde = texto.find('#')) != std::string::npos;) texto.replace(onde, 1, diretorio + "/");
      return texto;
    };
    EXPECT_EQ(gravacao, caso.gravacao);
    EXPECT_EQ(erro, com_caminhos(caso.erro));
    EXPECT_EQ(avisos, com_caminhos(caso.avisos));
    EXPECT_EQ(ler_arquivo(caminho), caso.mudou ? criado : TRES);
    std::vector<std::string> fica = caso.sobra, ficou_de_fato = listar_diretorio(diretorio);
    fica.push_back("dados.json");
    std::sort(fica.begin(), fica.end());
    std::sort(ficou_de_fato.begin(), ficou_de_fato.end());
    EXPECT_EQ(ficou_de_fato, fica);
    size_t versoes = 0;
    if (std::filesystem::exists(diretorio + "/.dados.json.versoes"))
      for (const auto& versao : std::filesystem::directory_iterator(diretorio + "/.dados.json.versoes"))
        versoes += versao.path().extension() == ".json";
    EXPECT_EQ(versoes, caso.versoes);
    EXPECT_EQ(ver_o_que_o_processo_segura(), antes);
    EXPECT_TRUE(trava_livre(diretorio));
  }
}

// Um arquivo grande começa a ir ao disco enquanto é escrito, em trechos
// seguidos de 8 MiB desde o começo: no fim, a espera é só a do resto.
std::vector<std::pair<int64_t, int64_t>> adiantados;

TEST_F(GravacaoDireta, ArquivoGrandeComecaAIrAoDiscoAosPoucos) {
  std::vector<Investimento> lista;
  for (int64_t id = 1; id <= 400000; ++id) lista.push_back({id, "investimento " + std::to_string(id), id, {}});
  const std::string caminho = diretorio + "/dados.json", antes = codificar_investimentos(lista);
  gravar_arquivo(caminho, antes);
  SistemaDaGravacao anotado;
  anotado.adiantar_ao_disco = [](int descritor, int64_t deslocamento, int64_t tamanho) {
    adiantados.emplace_back(deslocamento, tamanho);
    adiantar_ao_disco(descritor, deslocamento, tamanho);
  };
  adiantados.clear();
  usar_sistema(&anotado);
  std::string erro;
  Feito feito;
  Gravacao gravacao = gravar_mudanca(caminho, montar("criar"), &feito, &erro);
  usar_sistema(nullptr);
  EXPECT_EQ(gravacao, Gravacao::gravada) << erro;
  lista.push_back({400001, "novo", 7, {}});
  const std::string depois = codificar_investimentos(lista);
  EXPECT_TRUE(ler_arquivo(caminho) == depois);
  ASSERT_FALSE(adiantados.empty());
  int64_t fim = 0;
  for (const auto& [deslocamento, tamanho] : adiantados) {
    EXPECT_EQ(deslocamento, fim);
    EXPECT_GE(tamanho, int64_t{8} << 20);
    fim = deslocamento + tamanho;
  }
  EXPECT_GT(fim + (int64_t{8} << 20), static_cast<int64_t>(depois.size()));
  EXPECT_LE(fim, static_cast<int64_t>(depois.size()));
}

// Um temporário com o número deste processo só pode ser sobra de um processo
// morto que tinha o mesmo número: a gravação o apaga e grava, em vez de
// parar em "o arquivo já existe".
TEST_F(GravacaoDireta, TemporarioComONumeroDesteProcessoEApagado) {
  if (sob_o_wine()) GTEST_SKIP() << "a transação desta compilação, chamada direto, não a do Windows";
  const std::string caminho = diretorio + "/dados.json";
  gravar_arquivo(caminho, TRES);
  gravar_arquivo(diretorio + "/cofrali-" + std::to_string(getpid()) + ".tmp", "sobra");
  std::string erro;
  Feito feito;
  EXPECT_EQ(gravar_mudanca(caminho, montar("criar"), &feito, &erro), Gravacao::gravada);
  EXPECT_EQ(erro, "");
  EXPECT_EQ(ler_arquivo(caminho), TRES.substr(0, TRES.size() - 1) + R"(, {"id": 4, "nome": "novo", "valor": 7}])");
  EXPECT_EQ(listar_diretorio(diretorio), std::vector<std::string>{"dados.json"});
}

// O link do arquivo passa a outro alvo quando o temporário já existe: a
// conferência antes da troca olha o caminho pedido, vê outro arquivo, e a
// gravação recomeça com o alvo novo. O alvo velho não recebe a mudança.
TEST_F(GravacaoDireta, LinkQueMudaDeAlvoNoMeioLevaAMudancaAoAlvoNovo) {
  if (sob_o_wine()) GTEST_SKIP() << "links do POSIX";
  const std::string caminho = diretorio + "/dados.json";
  gravar_arquivo(diretorio + "/a.json", TRES);
  gravar_arquivo(diretorio + "/b.json", OUTRO);
  std::filesystem::create_symlink("a.json", caminho);
  const SistemaDaGravacao mexido = sistema_que_mexe();
  no_meio = [&] {
    std::filesystem::remove(caminho);
    std::filesystem::create_symlink("b.json", caminho);
  };
  usar_sistema(&mexido);
  std::string erro;
  Feito feito;
  EXPECT_EQ(gravar_mudanca(caminho, montar("criar"), &feito, &erro), Gravacao::gravada);
  usar_sistema(nullptr);
  EXPECT_EQ(no_meio, nullptr);  // o link mudou no meio
  EXPECT_EQ(erro, "");
  EXPECT_EQ(ler_arquivo(diretorio + "/a.json"), TRES);
  EXPECT_EQ(ler_arquivo(diretorio + "/b.json"),
            OUTRO.substr(0, OUTRO.size() - 1) + R"(, {"id": 10, "nome": "novo", "valor": 7}])");
  EXPECT_EQ(std::filesystem::read_symlink(caminho), "b.json");
}

// A memória acaba em cada alocação de uma gravação, uma por vez, do começo
// ao fim: na limpeza dos temporários de uma gravação morta, na versão (por
// link e por cópia), na escrita, na poda. Nenhuma deixa a trava presa (uma
// listagem do diretório que não fechasse a cópia dele seguraria o flock), os
// sinais bloqueados ou um descritor aberto, e o arquivo tem a lista velha ou
// a nova, nunca outra coisa.
TEST_F(GravacaoDireta, MemoriaQueAcabaEmCadaAlocacaoNaoPrendeNadaNemPerdeALista) {
  if (sob_o_wine()) GTEST_SKIP() << "a transação desta compilação, chamada direto, não a do Windows";
  const std::string caminho = diretorio + "/dados.json", versoes = diretorio + "/.dados.json.versoes";
  const std::string sobra = "cofrali-" + std::to_string(getpid()) + ".tmp";
  const std::string criado = TRES.substr(0, TRES.size() - 1) + R"(, {"id": 4, "nome": "novo", "valor": 7}])";
  const SistemaDaGravacao falho = sistema_que_cai();
  for (bool por_copia : {false, true}) {
    long numero = 1;
    for (;; ++numero) {
      SCOPED_TRACE((por_copia ? "cópia, alocação " : "link, alocação ") + std::to_string(numero));
      std::filesystem::remove_all(diretorio);
      std::filesystem::create_directory(diretorio);
      gravar_arquivo(caminho, TRES);
      gravar_arquivo(diretorio + "/" + sobra, "sobra");
      std::filesystem::create_directory(versoes);
      for (int i = 1; i <= 20; ++i) gravar_arquivo(versoes + "/00000000" + (i < 10 ? "0" : "") + std::to_string(i) + "-0.json", "[]");
      const Mudanca criar = montar("criar");
      if (por_copia) falhas = {{"ligar_arquivo", EXDEV}};
      usar_sistema(&falho);
      const Segurado antes = ver_o_que_o_processo_segura();
      std::string erro;
      std::optional<Gravacao> gravacao;
      testing::internal::CaptureStderr();
      falhar_alocacao_numero(numero);
      try {
        Feito feito;
        gravacao = gravar_mudanca(caminho, criar, &feito, &erro);
      } catch (const std::bad_alloc&) {
        // Fora da trava, a falta de memória pode subir a quem chamou, como
        // em qualquer ação.
      }
      const bool falhou = alocacao_falhou();
      falhar_alocacao_numero(0);
      testing::internal::GetCapturedStderr();
      usar_sistema(nullptr);
      falhas.clear();
      ASSERT_EQ(ver_o_que_o_processo_segura(), antes);
      ASSERT_TRUE(trava_livre(diretorio));
      const std::optional<std::string> ficou = ler_arquivo(caminho);
      EXPECT_TRUE(ficou == TRES || ficou == criado) << *ficou;
      if (gravacao == Gravacao::erro) {
        EXPECT_EQ(erro, "gravando '" + caminho + "': memória insuficiente; o arquivo ficou como estava");
        EXPECT_EQ(ficou, TRES);
      }
      // Nenhum temporário desta gravação fica; o da gravação morta, só se a
      // memória acabou antes de limpá-lo.
      for (const std::string& nome : listar_diretorio(diretorio))
        EXPECT_TRUE(nome == "dados.json" || nome == sobra) << nome;
      if (!falhou) {
        EXPECT_EQ(gravacao, Gravacao::gravada) << erro;
        EXPECT_EQ(ficou, criado);
        break;
      }
      ASSERT_LT(numero, 20000) << "a gravação não termina de alocar";
    }
    EXPECT_GT(numero, 20);  // a varredura passou por muitas alocações, não parou na primeira
  }
}

// A exportação para um arquivo passa pelo mesmo escritor e pela mesma
// tabela do sistema: cada passo que falha deixa o destino como estava, sem
// temporário, com a trava solta, e diz o porquê.
struct CasoExportacao {
  std::map<std::string, int> falhas;
  std::string erro;  // '#' é o diretório
  bool exportado;
};

TEST_F(GravacaoDireta, ExportacaoQueFalhaEmCadaPassoDeixaODestinoComoEstava) {
  if (sob_o_wine()) GTEST_SKIP() << "a exportação desta compilação, chamada direto, não a do Windows";
  const std::string ficou = "; ele ficou como estava";
  const CasoExportacao casos[] = {
      {{}, "", true},
      {{{"abrir_diretorio", EACCES}}, "não foi possível travar o diretório '#' contra outra cópia do programa: "
                                      "permissão negada" + ficou, false},
      {{{"travar_diretorio", ENOLCK}}, "não foi possível travar o diretório '#' contra outra cópia do programa: "
                                       "erro do sistema ENOLCK" + ficou, false},
      {{{"criar_exclusivo", ENOSPC}}, "não foi possível criar o arquivo temporário no diretório '#': não há espaço "
                                      "livre no disco" + ficou, false},
      {{{"escrever_tudo", ENOSPC}}, "não há espaço livre no disco" + ficou, false},
      {{{"dar_dono_e_modo", EPERM}}, "permissão negada" + ficou, false},
      {{{"levar_ao_disco", EIO}}, "erro de entrada e saída no disco" + ficou, false},
      {{{"trocar_arquivo", EXDEV}}, "o arquivo está em outro sistema de arquivos" + ficou, false},
      {{{"ler_pedaco", EIO}}, "lendo 'dados.json': erro de entrada e saída no disco" + ficou, false},
  };
  const std::string antigo = "id;nome;valor\r\n9;antigo;9\r\n";
  const SistemaDaGravacao falho = sistema_que_cai();
  for (const CasoExportacao& caso : casos) {
    SCOPED_TRACE(testing::PrintToString(CasoFalha{caso.falhas, {}, {}, {}, {}, {}, {}}));
    std::filesystem::remove_all(diretorio);
    std::filesystem::create_directory(diretorio);
    gravar_arquivo(diretorio + "/dados.json", TRES);
    gravar_arquivo(diretorio + "/lista.csv", antigo);
    const std::string de_volta = std::filesystem::current_path();
    std::filesystem::current_path(diretorio);
    const Segurado antes = ver_o_que_o_processo_segura();
    falhas = caso.falhas;
    usar_sistema(&falho);
    size_t quantos = 0;
    std::string erro;
    const bool exportado = exportar_investimentos("dados.json", diretorio + "/lista.csv", &quantos, &erro);
    usar_sistema(nullptr);
    falhas.clear();
    std::filesystem::current_path(de_volta);
    std::string esperado = caso.erro;
    for (size_t onde; (onde = esperado.find('#')) != std::string::npos;) esperado.replace(onde, 1, diretorio + "/");
    EXPECT_EQ(exportado, caso.exportado);
    EXPECT_EQ(erro, caso.exportado ? "" : "exportando para '" + diretorio + "/lista.csv': " + esperado);
    EXPECT_EQ(ler_arquivo(diretorio + "/lista.csv"),
              caso.exportado ? "\xEF\xBB\xBFid;nome;valor\r\n1;a;10\r\n2;b;20\r\n3;c;30\r\n" : antigo);
    EXPECT_EQ(listar_diretorio(diretorio), (std::vector<std::string>{"dados.json", "lista.csv"}));
    EXPECT_EQ(ver_o_que_o_processo_segura(), antes);
    EXPECT_TRUE(trava_livre(diretorio));
  }
}

}  // namespace
