// A restauração que não lê de novo o que já se sabe: a nota que valida a
// versão (a identidade dela quando a gravação a leu), a conta da lista de
// agora pela caminhada, e o que as faz serem lidas de novo (uma nota de antes,
// uma versão ou uma lista mudada por fora, mesmo com o tamanho e a data de
// modificação de antes); e a cópia do sistema que falha no meio.
#include "app_arquivo.h"
#include "app_sistema.h"
#include "programa.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using Restauracao = TesteComDiretorio;

const std::string PASTA = "/.investimentos.json.versoes";

// 02/01/2026 03:04:05 em UTC.
constexpr time_t D0 = 1767323045;
const std::string D0_TEXTO = "02/01/2026 03:04:05";

void datar(const std::string& caminho, time_t quando) {
  const struct timespec datas[2] = {{quando, 0}, {quando, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, caminho.c_str(), datas, 0), 0);
}

// Grava o conteúdo por cima, no lugar (o mesmo arquivo), e volta a data de
// modificação à de antes: só a data de mudança denuncia.
void mudar_no_lugar_com_a_mesma_data(const std::string& caminho, const std::string& conteudo) {
  struct stat antes;
  exigir(stat(caminho.c_str(), &antes) == 0, "ver a data de " + caminho);
  int descritor = open(caminho.c_str(), O_WRONLY | O_TRUNC);
  exigir(descritor >= 0, "abrir " + caminho);
  exigir(write(descritor, conteudo.data(), conteudo.size()) == static_cast<ssize_t>(conteudo.size()),
         "escrever " + caminho);
  close(descritor);
  const struct timespec datas[2] = {antes.st_atim, antes.st_mtim};
  exigir(utimensat(AT_FDCWD, caminho.c_str(), datas, 0) == 0, "voltar a data de " + caminho);
}

Execucao com_opcoes(const std::string& diretorio, const std::string& entrada, std::vector<std::string> argumentos) {
  OpcoesExecucao opcoes;
  opcoes.argumentos = std::move(argumentos);
  opcoes.ambiente = {"TZ=UTC"};
  return executar_cofrali(diretorio, entrada, opcoes);
}

// A linha "validada ..." da nota, que uma nota de antes não tem.
std::string linha_validada(const std::string& nota) {
  size_t comeco = nota.find("validada ");
  return comeco == std::string::npos ? "" : nota.substr(comeco);
}

const std::string COM_X = TRES.substr(0, TRES.size() - 1) + R"(, {"id": 4, "nome": "x", "valor": 1}])";
// Do tamanho de TRES: um nome trocado, e um membro que não é o valor.
const std::string TRES_COM_Z = R"([{"id": 1, "nome": "a", "valor": 10}, {"id": 2, "nome": "b", "valor": 20}, )"
                               R"({"id": 3, "nome": "z", "valor": 30}])";
const std::string TRES_ESTRAGADA = R"([{"id": 1, "nome": "a", "valor": 10}, {"id": 2, "nome": "b", "valor": 20}, )"
                                   R"({"id": 3, "nome": "c", "vaxor": 30}])";

// O que acontece à versão 1 (TRES, guardada ao criar 'x') e à nota dela
// antes de --restaurar 1.
struct CasoNota {
  std::string descricao;
  std::function<void(const std::string& versao, const std::string& nota)> mexer;
  int status;
  std::string saida, erros, arquivo;
};

// A nota gravada com a versão valida a versão: a restauração usa a conta
// dela sem ler a versão (a prova: uma conta trocada à mão na nota, com a
// identidade intacta, é a que sai). Sem a linha da identidade (uma nota de
// antes), ou com a versão mudada por fora depois da nota, mesmo com o
// tamanho e a data de modificação de antes, a versão é lida: estragada, é
// recusada.
TEST_F(Restauracao, ANotaSoPoupaALeituraDeUmaVersaoSemMudanca) {
  const std::string voltou = "a lista voltou a como estava antes de criar 'x' (versão 1, " + D0_TEXTO + "): ";
  const CasoNota casos[] = {
      {"sem mudança", [](const std::string&, const std::string&) {}, 0, voltou + "3 investimentos, total R$60\n", "",
       TRES},
      {"a conta da nota trocada, a identidade intacta",
       [](const std::string&, const std::string& nota) {
         gravar_arquivo(nota, "investimentos 7\ntotal 70\ndepois criar\nresto 'x'\n" +
                                  linha_validada(*ler_arquivo(nota)));
       },
       0, voltou + "7 investimentos, total R$70\n", "", TRES},
      {"uma nota de antes, sem a identidade",
       [](const std::string&, const std::string& nota) {
         gravar_arquivo(nota, "investimentos 7\ntotal 70\ndepois criar\nresto 'x'\n");
       },
       0, voltou + "3 investimentos, total R$60\n", "", TRES},
      {"a versão mudada por fora, com a mesma data",
       [](const std::string& versao, const std::string&) { mudar_no_lugar_com_a_mesma_data(versao, TRES_COM_Z); }, 0,
       voltou + "3 investimentos, total R$60\n", "", TRES_COM_Z},
      {"a versão estragada por fora, com a mesma data",
       [](const std::string& versao, const std::string&) { mudar_no_lugar_com_a_mesma_data(versao, TRES_ESTRAGADA); },
       1, "", "@", COM_X},
  };
  for (const CasoNota& caso : casos) {
    SCOPED_TRACE(caso.descricao);
    std::filesystem::remove_all(diretorio);
    std::filesystem::create_directory(diretorio);
    preparar(TRES);
    datar(arquivo(), D0);
    ASSERT_EQ(rodar("4\nx\n1\n").status, 0);
    const std::vector<std::string> versoes = versoes_guardadas(diretorio);
    ASSERT_EQ(versoes.size(), 1u);
    const std::string nota = versoes[0].substr(0, versoes[0].size() - 5) + ".sobre";
    ASSERT_NE(linha_validada(*ler_arquivo(nota)), "");
    caso.mexer(versoes[0], nota);
    Execucao execucao = com_opcoes(diretorio, "", {"--restaurar", "1"});
    std::string erros = caso.erros;
    if (erros == "@")
      erros = "cofrali: erro: lendo '.investimentos.json.versoes/" + std::filesystem::path(versoes[0]).filename().string() +
              "': elemento 3: falta o membro 'valor'; a versão não foi restaurada, nada foi alterado\n";
    EXPECT_EQ(execucao.saida, caso.saida);
    EXPECT_EQ(execucao.erros, erros);
    EXPECT_EQ(execucao.status, caso.status);
    EXPECT_EQ(ler_arquivo(arquivo()), caso.arquivo);
  }
}

// Depois de um --desfazer, a lista de agora é a versão restaurada, e o
// próximo --desfazer conta a lista pela caminhada. Mudada no lugar por outro
// programa com o tamanho e a data de modificação de antes, a caminhada ainda
// anda (ela olha a data de modificação), mas a conta vem da lista lida: a
// versão que a guarda diz o total de verdade.
TEST_F(Restauracao, ListaMudadaNoLugarDepoisDeDesfazerEContadaDeNovo) {
  preparar(TRES);
  datar(arquivo(), D0);
  const std::string s1 = TRES.substr(0, TRES.size() - 1) + R"(, {"id": 4, "nome": "d", "valor": 4}])";
  const std::string s1_mudada = TRES.substr(0, TRES.size() - 1) + R"(, {"id": 4, "nome": "d", "valor": 9}])";
  ASSERT_EQ(com_opcoes(diretorio, "4\nd\n4\n", {}).status, 0);
  datar(arquivo(), D0 + 60);
  ASSERT_EQ(com_opcoes(diretorio, "4\ne\n5\n", {}).status, 0);
  ASSERT_EQ(com_opcoes(diretorio, "", {"--desfazer"}).status, 0);
  ASSERT_EQ(ler_arquivo(arquivo()), s1);
  mudar_no_lugar_com_a_mesma_data(arquivo(), s1_mudada);
  Execucao execucao = com_opcoes(diretorio, "", {"--desfazer"});
  EXPECT_EQ(execucao.saida, "a lista voltou a como estava antes de criar 'd' (versão 1, " + D0_TEXTO +
                                "): 3 investimentos, total R$60\n");
  EXPECT_EQ(execucao.erros, "");
  EXPECT_EQ(ler_arquivo(arquivo()), TRES);
  // A versão 4 é a lista mudada, que o segundo --desfazer guardou.
  const std::vector<std::string> versoes = versoes_guardadas(diretorio);
  ASSERT_EQ(versoes.size(), 4u);
  ASSERT_EQ(ler_arquivo(versoes[0]), s1_mudada);
  execucao = com_opcoes(diretorio, "", {"--versoes"});
  std::string linha_da_4;
  for (size_t comeco = 0; comeco < execucao.saida.size();) {
    size_t fim = std::min(execucao.saida.find('\n', comeco), execucao.saida.size());
    if (execucao.saida.compare(comeco, 10, "       4  ") == 0) linha_da_4 = execucao.saida.substr(comeco, fim - comeco);
    comeco = fim + 1;
  }
  struct stat estado;
  ASSERT_EQ(stat(versoes[0].c_str(), &estado), 0);
  struct tm utc;
  gmtime_r(&estado.st_mtime, &utc);
  char data[32];
  strftime(data, sizeof data, "%d/%m/%Y %H:%M:%S", &utc);
  EXPECT_EQ(linha_da_4, "       4  " + std::string(data) + "                4     R$69  desfez");
}

// A cópia do sistema que falha no meio da restauração (o temporário já com
// metade da versão): a gravação falha com o motivo, a lista e as versões
// ficam como estavam, sem temporário, com a trava solta.
Erro copiar_metade_e_falhar(int origem, int destino, int64_t* copiados) {
  if (Erro erro = copiar_conteudo(origem, destino, copiados)) return erro;
  exigir(ftruncate(destino, *copiados / 2) == 0, "cortar o temporário");
  return Erro{EIO, {}};
}

TEST_F(Restauracao, CopiaQueFalhaNoMeioDeixaTudoComoEstava) {
  if (sob_o_wine()) GTEST_SKIP() << "a transação desta compilação, chamada direto, não a do Windows";
  const std::string caminho = diretorio + "/dados.json", versoes = diretorio + "/.dados.json.versoes";
  gravar_arquivo(caminho, TRES);
  std::string erro;
  Feito feito;
  ASSERT_EQ(gravar_mudanca(caminho, Criar{"x", 1}, &feito, &erro), Gravacao::gravada) << erro;
  const std::vector<std::string> antes = listar_diretorio(versoes);
  ASSERT_EQ(antes.size(), 2u);  // a versão 1 e a nota dela
  SistemaDaGravacao falho;
  falho.copiar_conteudo = copiar_metade_e_falhar;
  Restaurar restaurar;
  restaurar.versao = *std::find_if(antes.begin(), antes.end(), [](const std::string& nome) {
    return nome.ends_with(".json");
  });
  restaurar.ordem = 1;
  usar_sistema(&falho);
  Gravacao gravacao = gravar_mudanca(caminho, restaurar, &feito, &erro);
  usar_sistema(nullptr);
  EXPECT_EQ(gravacao, Gravacao::erro);
  EXPECT_EQ(erro, "gravando '" + caminho + "': erro de entrada e saída no disco; o arquivo ficou como estava");
  EXPECT_EQ(ler_arquivo(caminho), COM_X);
  EXPECT_EQ(listar_diretorio(diretorio), std::vector<std::string>{"dados.json"});
  EXPECT_EQ(listar_diretorio(versoes), antes);
  EXPECT_EQ(ler_arquivo(versoes + "/" + restaurar.versao), TRES);
  int descritor = open(diretorio.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  EXPECT_EQ(flock(descritor, LOCK_EX | LOCK_NB), 0);
  close(descritor);
  // Sem a falha, a mesma restauração acontece.
  EXPECT_EQ(gravar_mudanca(caminho, restaurar, &feito, &erro), Gravacao::gravada) << erro;
  EXPECT_EQ(ler_arquivo(caminho), TRES);
}

}  // namespace
