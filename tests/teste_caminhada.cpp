// A caminhada de desfazer e refazer, os números que não mudam, o que veio
// depois de cada versão e o que a poda guarda: sessões inteiras pelo
// programa, com os bytes do arquivo depois de cada passo.
#include "programa.h"

#include <algorithm>
#include <ctime>
#include <filesystem>

#include <fcntl.h>
#include <sys/stat.h>

namespace {

using Caminhada = TesteComDiretorio;

const std::string PASTA = "/.investimentos.json.versoes";

// 02/01/2026 03:04:05 em UTC, e cada minuto depois.
constexpr time_t D0 = 1767323045;

void datar(const std::string& caminho, time_t quando) {
  const struct timespec datas[2] = {{quando, 0}, {quando, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, caminho.c_str(), datas, 0), 0);
}

// A data como o programa a mostra, em UTC: "02/01/2026 03:04:05".
std::string texto_da_data(time_t quando) {
  struct tm utc;
  gmtime_r(&quando, &utc);
  char texto[32];
  strftime(texto, sizeof texto, "%d/%m/%Y %H:%M:%S", &utc);
  return texto;
}

// A data de modificação do arquivo, como o programa a mostra.
std::string data_de(const std::string& caminho) {
  struct stat estado;
  if (stat(caminho.c_str(), &estado) != 0) return "?";
  return texto_da_data(estado.st_mtime);
}

Execucao com_opcoes(const std::string& diretorio, const std::string& entrada, std::vector<std::string> argumentos) {
  OpcoesExecucao opcoes;
  opcoes.argumentos = std::move(argumentos);
  opcoes.ambiente = {"TZ=UTC"};
  return executar_cofrali(diretorio, entrada, opcoes);
}

const std::string HISTORIA_ATE_D0 = "a história vai até 02/01/2026 03:04:05 (a versão 1): ficam as 20 mais novas, a mais "
                                    "nova de cada um dos últimos 31 dias e a de cada um dos últimos 24 meses\n";

// As listas da sessão: TRES e mais um a cada criação.
const std::string S1 = TRES.substr(0, TRES.size() - 1) + R"(, {"id": 4, "nome": "d", "valor": 4}])";
const std::string S2 = S1.substr(0, S1.size() - 1) + R"(, {"id": 5, "nome": "e", "valor": 5}])";
const std::string S3 = S2.substr(0, S2.size() - 1) + R"(, {"id": 6, "nome": "f", "valor": 6}])";
const std::string S4 = S2.substr(0, S2.size() - 1) + R"(, {"id": 6, "nome": "g", "valor": 7}])";

// Um passo de uma sessão: o menu (entrada) ou uma opção (argumentos), com o
// arquivo datado antes, se `data`; a saída só é comparada nas opções.
struct Passo {
  std::string descricao;
  std::vector<std::string> argumentos;
  std::string entrada;
  std::optional<time_t> data;
  int status;
  std::string saida, erros, arquivo;
};

void rodar_sessao(const std::string& diretorio, const std::string& arquivo, const std::vector<Passo>& passos) {
  for (const Passo& passo : passos) {
    SCOPED_TRACE(passo.descricao);
    if (passo.data) datar(arquivo, *passo.data);
    Execucao execucao = com_opcoes(diretorio, passo.entrada, passo.argumentos);
    if (!passo.argumentos.empty()) {
      EXPECT_EQ(execucao.saida, passo.saida);
    }
    EXPECT_EQ(execucao.erros, passo.erros);
    EXPECT_EQ(execucao.status, passo.status);
    EXPECT_EQ(ler_arquivo(arquivo), passo.arquivo);
  }
}

const std::string NADA_A_REFAZER = "cofrali: erro: não há o que refazer: --refazer anda para a frente depois de "
                                   "--desfazer, sem outra mudança no meio; nada foi alterado\n";

std::string voltou(const std::string& antes_de, int versao, const std::string& data, const std::string& resumo) {
  return "a lista voltou a como estava antes de " + antes_de + " (versão " + std::to_string(versao) + ", " + data +
         "): " + resumo + "\n";
}

std::string voltou(const std::string& antes_de, int versao, time_t data, const std::string& resumo) {
  return voltou(antes_de, versao, texto_da_data(data), resumo);
}

// Três mudanças e três --desfazer voltam à lista do começo; --refazer anda
// para a frente; uma mudança no meio termina a caminhada (nada a refazer), e
// o --desfazer seguinte recomeça da mais nova, avisando.
TEST_F(Caminhada, DesfazerTresVezesRefazerEUmaMudancaNoMeio) {
  preparar(TRES);
  const std::vector<Passo> passos = {
      {"cria d", {}, "4\nd\n4\n", D0, 0, "", "", S1},
      {"cria e", {}, "4\ne\n5\n", D0 + 60, 0, "", "", S2},
      {"cria f", {}, "4\nf\n6\n", D0 + 120, 0, "", "", S3},
      {"desfaz f", {"--desfazer"}, "", {}, 0, voltou("criar 'f'", 3, D0 + 120, "5 investimentos, total R$69"), "", S2},
      {"desfaz e", {"--desfazer"}, "", {}, 0, voltou("criar 'e'", 2, D0 + 60, "4 investimentos, total R$64"), "", S1},
      {"desfaz d", {"--desfazer"}, "", {}, 0, voltou("criar 'd'", 1, D0, "3 investimentos, total R$60"), "", TRES},
      {"nada mais velho", {"--desfazer"}, "", {}, 1, "",
       "cofrali: erro: não há o que desfazer: a lista já é a versão mais velha guardada (1); nada foi alterado\n",
       TRES},
      {"refaz d", {"--refazer"}, "", {}, 0, voltou("criar 'e'", 2, D0 + 60, "4 investimentos, total R$64"), "", S1},
      {"refaz e", {"--refazer"}, "", {}, 0, voltou("criar 'f'", 3, D0 + 120, "5 investimentos, total R$69"), "", S2},
      {"cria g no meio", {}, "4\ng\n7\n", D0 + 180, 0, "", "", S4},
      {"nada a refazer", {"--refazer"}, "", D0 + 240, 1, "", NADA_A_REFAZER, S4},
      {"desfaz g, recomeçando", {"--desfazer"}, "", {}, 0,
       voltou("criar 'g'", 9, D0 + 180, "5 investimentos, total R$69"),
       "cofrali: aviso: a lista mudou desde o último --desfazer: a caminhada recomeça da versão mais nova\n", S2},
      {"refaz g", {"--refazer"}, "", {}, 0, voltou("desfazer", 10, D0 + 240, "6 investimentos, total R$76"), "", S4},
      {"no topo", {"--refazer"}, "", {}, 1, "",
       "cofrali: erro: não há o que refazer: a lista já está como antes do primeiro --desfazer; nada foi alterado\n",
       S4},
  };
  rodar_sessao(diretorio, arquivo(), passos);

  // Cada versão diz o que veio depois dela; a 10 é a lista de agora.
  const std::vector<std::string> versoes = versoes_guardadas(diretorio);
  ASSERT_EQ(versoes.size(), 11u);
  Execucao execucao = com_opcoes(diretorio, "", {"--versoes"});
  EXPECT_EQ(execucao.saida,
            "  versão  data                   investimentos    total  depois\n"
            "--------  -------------------  ---------------  -------  ---------\n"
            "      11  " + data_de(versoes[0]) + "                5     R$69  refez\n"
            "     *10  02/01/2026 03:08:05                6     R$76  desfez\n"
            "       9  02/01/2026 03:07:05                5     R$69  criou 'g'\n"
            "       8  " + data_de(versoes[3]) + "                4     R$64  refez\n"
            "       7  " + data_de(versoes[4]) + "                3     R$60  refez\n"
            "       6  " + data_de(versoes[5]) + "                4     R$64  desfez\n"
            "       5  " + data_de(versoes[6]) + "                5     R$69  desfez\n"
            "       4  " + data_de(versoes[7]) + "                6     R$75  desfez\n"
            "       3  02/01/2026 03:06:05                5     R$69  criou 'f'\n"
            "       2  02/01/2026 03:05:05                4     R$64  criou 'e'\n"
            "       1  02/01/2026 03:04:05                3     R$60  criou 'd'\n"
            "* a lista de agora é esta versão\n" + HISTORIA_ATE_D0);
  EXPECT_EQ(execucao.erros, "");
  EXPECT_EQ(listar_diretorio(diretorio), std::vector<std::string>{"investimentos.json"});
}

// Outro programa mexe no arquivo no meio da caminhada: ela não vale mais, e
// --desfazer recomeça da mais nova (a lista de antes do último passo).
TEST_F(Caminhada, MudancaPorOutroProgramaRecomecaACaminhada) {
  preparar(TRES);
  const std::vector<Passo> passos = {
      {"cria d", {}, "4\nd\n4\n", D0, 0, "", "", S1},
      {"cria e", {}, "4\ne\n5\n", D0 + 60, 0, "", "", S2},
      {"desfaz e", {"--desfazer"}, "", {}, 0, voltou("criar 'e'", 2, D0 + 60, "4 investimentos, total R$64"), "", S1},
  };
  rodar_sessao(diretorio, arquivo(), passos);
  // A versão 3 é a lista de antes do --desfazer, com a data dela.
  const std::string data_da_3 = data_de(versoes_guardadas(diretorio).at(0));
  gravar_arquivo(arquivo(), S3);  // outro programa, sem versão nem nota
  datar(arquivo(), D0 + 300);
  rodar_sessao(diretorio, arquivo(),
               {{"refazer não anda", {"--refazer"}, "", {}, 1, "", NADA_A_REFAZER, S3},
                {"desfazer recomeça", {"--desfazer"}, "", {}, 0,
                 voltou("desfazer", 3, data_da_3, "5 investimentos, total R$69"),
                 "cofrali: aviso: a lista mudou desde o último --desfazer: a caminhada recomeça da versão mais nova\n",
                 S2}});
}

// O número de uma versão é o mesmo depois de outras gravações: --restaurar
// 2 é sempre a mesma lista, e um número que não existe diz quais existem.
TEST_F(Caminhada, RestaurarPeloNumeroQueNaoMuda) {
  preparar(TRES);
  rodar_sessao(diretorio, arquivo(),
               {{"cria d", {}, "4\nd\n4\n", D0, 0, "", "", S1},
                {"cria e", {}, "4\ne\n5\n", D0 + 60, 0, "", "", S2},
                {"cria f", {}, "4\nf\n6\n", D0 + 120, 0, "", "", S3},
                {"restaura 2", {"--restaurar", "2"}, "", D0 + 150, 0,
                 voltou("criar 'e'", 2, D0 + 60, "4 investimentos, total R$64"), "", S1},
                {"cria e de novo", {}, "4\ne\n5\n", D0 + 180, 0, "", "", S2},
                {"restaura 2 outra vez", {"--restaurar=2"}, "", {}, 0,
                 voltou("criar 'e'", 2, D0 + 60, "4 investimentos, total R$64"), "", S1},
                {"restaura a que a restauração guardou", {"--restaurar", "4"}, "", {}, 0,
                 voltou("restaurar a versão 2", 4, D0 + 150, "6 investimentos, total R$75"), "", S3},
                {"um número além", {"--restaurar", "9"}, "", {}, 2, "",
                 "cofrali: erro: --restaurar: '9' não é uma versão guardada; as versões vão de 1 a 7 (cofrali "
                 "--versoes)\n",
                 S3}});
  for (const std::string& versao : versoes_guardadas(diretorio))
    if (versao.find("/0000000003-") != std::string::npos) std::filesystem::remove(versao);
  rodar_sessao(diretorio, arquivo(),
               {{"com um buraco", {"--restaurar", "3"}, "", {}, 2, "",
                 "cofrali: erro: --restaurar: '3' não é uma versão guardada; as versões guardadas são 1, 2, 4, 5, 6 "
                 "e 7 (cofrali --versoes)\n",
                 S3}});
}

// A coluna "depois" diz o que cada tipo de mudança fez, e a lista de agora
// fica marcada depois de restaurar.
TEST_F(Caminhada, VersoesDizemOQueVeioDepoisDeCadaMudanca) {
  preparar(TRES);
  gravar_arquivo(base + "/planilha.csv", "nome;valor\nq;1\nr;2\n");
  const std::string editado = R"([{"id": 1, "nome": "a", "valor": 10}, {"id": 2, "nome": "B", "valor": 21}, )"
                              R"({"id": 3, "nome": "c", "valor": 30}])";
  const std::string excluido = R"([{"id": 1, "nome": "a", "valor": 10}, {"id": 2, "nome": "B", "valor": 21}])";
  const std::string importado = excluido.substr(0, excluido.size() - 1) +
                                R"(, {"id": 3, "nome": "q", "valor": 1}, {"id": 4, "nome": "r", "valor": 2}])";
  rodar_sessao(diretorio, arquivo(),
               {{"edita b", {}, "2\n2\nB\n21\n", D0, 0, "", "", editado},
                {"exclui c", {}, "3\n3\n", D0 + 60, 0, "", "", excluido},
                {"importa", {"--importar", "../planilha.csv"}, "", D0 + 120, 0,
                 "2 investimentos importados de '../planilha.csv'; o total agora é R$34\n", "", importado},
                {"restaura 1", {"--restaurar", "1"}, "", D0 + 180, 0,
                 voltou("alterar 'b'", 1, D0, "3 investimentos, total R$60"), "", TRES}});
  Execucao execucao = com_opcoes(diretorio, "", {"--versoes"});
  EXPECT_EQ(execucao.saida,
            "  versão  data                   investimentos    total  depois\n"
            "--------  -------------------  ---------------  -------  ------------------------\n"
            "       4  02/01/2026 03:07:05                4     R$34  restaurou a versão 1\n"
            "       3  02/01/2026 03:06:05                2     R$31  importou 2 investimentos\n"
            "       2  02/01/2026 03:05:05                3     R$61  excluiu 'c'\n"
            "      *1  02/01/2026 03:04:05                3     R$60  alterou 'b'\n"
            "* a lista de agora é esta versão\n" + HISTORIA_ATE_D0);
  EXPECT_EQ(execucao.erros, "");
  // Uma restauração não deixa nada a refazer.
  rodar_sessao(diretorio, arquivo(), {{"nada a refazer", {"--refazer"}, "", {}, 1, "", NADA_A_REFAZER, TRES}});
}

// Um diretório de versões de antes das notas: as versões guardam os números
// da ordem delas, são lidas para a conta, dizem "mudou por fora", e a
// caminhada anda por elas.
TEST_F(Caminhada, VersoesSemNotaSaoLidasEContinuadas) {
  preparar(S2);
  std::filesystem::create_directory(diretorio + PASTA);
  const std::string v1 = diretorio + PASTA + "/0000000001-" + std::to_string(D0) + ".json";
  const std::string v2 = diretorio + PASTA + "/0000000002-" + std::to_string(D0 + 60) + ".json";
  gravar_arquivo(v1, TRES);
  gravar_arquivo(v2, S1);
  Execucao execucao = com_opcoes(diretorio, "", {"--versoes"});
  EXPECT_EQ(execucao.saida,
            "  versão  data                   investimentos    total  depois\n"
            "--------  -------------------  ---------------  -------  --------------\n"
            "       2  02/01/2026 03:05:05                4     R$64  mudou por fora\n"
            "       1  02/01/2026 03:04:05                3     R$60  mudou por fora\n" + HISTORIA_ATE_D0);
  EXPECT_EQ(execucao.erros, "");
  rodar_sessao(diretorio, arquivo(),
               {{"cria f", {}, "4\nf\n6\n", D0 + 120, 0, "", "", S3},
                {"desfaz f", {"--desfazer"}, "", {}, 0, voltou("criar 'f'", 3, D0 + 120, "5 investimentos, total R$69"),
                 "", S2},
                {"desfaz a de antes", {"--desfazer"}, "", {}, 0,
                 "a lista voltou à versão 2, de 02/01/2026 03:05:05: 4 investimentos, total R$64\n", "", S1},
                {"refaz", {"--refazer"}, "", {}, 0, voltou("criar 'f'", 3, D0 + 120, "5 investimentos, total R$69"), "",
                 S2}});
  EXPECT_EQ(ler_arquivo(v1), TRES);
  EXPECT_EQ(ler_arquivo(v2), S1);
}

// Os nomes de versão que ficaram, pela ordem, da mais velha para a mais nova.
std::vector<uint64_t> ordens_guardadas(const std::string& diretorio) {
  std::vector<uint64_t> ordens;
  for (const std::string& versao : versoes_guardadas(diretorio))
    ordens.push_back(std::stoull(std::filesystem::path(versao).filename().string().substr(0, 10)));
  std::sort(ordens.begin(), ordens.end());
  return ordens;
}

void guardar_versao_a_mao(const std::string& diretorio, uint64_t ordem, time_t data, const std::string& conteudo) {
  char nome[64];
  std::snprintf(nome, sizeof nome, "/%010llu-%lld.json", static_cast<unsigned long long>(ordem),
                static_cast<long long>(data));
  gravar_arquivo(diretorio + PASTA + nome, conteudo);
}

// Meio-dia (ou outra hora) de um dia contado a partir de `base`, em UTC: o
// dia e o mês passam do limite como timegm os normaliza.
time_t dia_relativo(time_t base, int meses, int dias, int hora) {
  struct tm utc;
  gmtime_r(&base, &utc);
  utc.tm_mon += meses;
  utc.tm_mday += dias;
  utc.tm_hour = hora;
  utc.tm_min = utc.tm_sec = 0;
  return timegm(&utc);
}

// Versões ao longo de três anos, datadas a partir de hoje: ficam as 20 mais
// novas, a mais nova de um dia de cinco dias atrás e a de cada mês; sai o
// resto, com as notas.
TEST_F(Caminhada, APodaGuardaOsDiasEOsMesesDeTresAnos) {
  preparar(TRES);
  std::filesystem::create_directory(diretorio + PASTA);
  const time_t agora = std::time(nullptr);
  const time_t hoje = dia_relativo(agora - 30, 0, 0, 0) == dia_relativo(agora, 0, 0, 0) ? agora - 30 : agora;
  struct tm de_hoje;
  gmtime_r(&hoje, &de_hoje);
  auto no_dia_do_mes = [&](int meses, int dia) {
    struct tm utc = de_hoje;
    utc.tm_mon += meses;
    utc.tm_mday = dia;
    utc.tm_hour = 12;
    utc.tm_min = utc.tm_sec = 0;
    return timegm(&utc);
  };
  guardar_versao_a_mao(diretorio, 1, no_dia_do_mes(-36, 15), "[]");  // há três anos: sai
  guardar_versao_a_mao(diretorio, 2, no_dia_do_mes(-13, 10), "[]");  // sai: a 3 é do mesmo mês
  guardar_versao_a_mao(diretorio, 3, no_dia_do_mes(-13, 15), "[]");  // fica
  guardar_versao_a_mao(diretorio, 4, dia_relativo(hoje, 0, -40, 10), "[]");  // sai: a 5 é do mesmo mês
  guardar_versao_a_mao(diretorio, 5, dia_relativo(hoje, 0, -40, 12), "[]");  // fica, pelo mês
  guardar_versao_a_mao(diretorio, 6, dia_relativo(hoje, 0, -5, 10), "[]");   // sai: a 7 é do mesmo dia
  guardar_versao_a_mao(diretorio, 7, dia_relativo(hoje, 0, -5, 12), "[]");   // fica, pelo dia
  for (uint64_t ordem = 8; ordem <= 32; ++ordem) guardar_versao_a_mao(diretorio, ordem, hoje, "[]");
  // Algumas das que saem têm nota.
  const std::vector<std::string> antes = versoes_guardadas(diretorio);  // da 32 para a 1
  for (uint64_t ordem : {2, 4, 6, 8}) {
    const std::string& versao = antes.at(32 - ordem);
    gravar_arquivo(versao.substr(0, versao.size() - 5) + ".sobre", "depois criar\nresto 'n'\n");
  }
  datar(arquivo(), hoje);
  ASSERT_EQ(com_opcoes(diretorio, "4\nx\n1\n", {}).status, 0);
  std::vector<uint64_t> ficam = {3, 5, 7};
  for (uint64_t ordem = 14; ordem <= 33; ++ordem) ficam.push_back(ordem);
  EXPECT_EQ(ordens_guardadas(diretorio), ficam);
  // As notas das que saíram saíram com elas.
  EXPECT_EQ(listar_diretorio(diretorio), std::vector<std::string>{"investimentos.json"});
  size_t notas = 0;
  for (const auto& entrada : std::filesystem::directory_iterator(diretorio + PASTA))
    notas += entrada.path().extension() == ".sobre";
  EXPECT_EQ(notas, 1u);  // só a da 33, que a gravação escreveu
}

// O diretório inteiro fica dentro de 64 MiB (num arquivo de dados pequeno):
// três versões de 30 MiB (esparsas, sem ocupar o disco) e mais uma, e a mais
// velha sai, mesmo sendo de hoje.
TEST_F(Caminhada, APodaGuardaODiretorioDentroDoLimite) {
  preparar(TRES);
  std::filesystem::create_directory(diretorio + PASTA);
  const time_t hoje = std::time(nullptr);
  for (uint64_t ordem = 1; ordem <= 3; ++ordem) guardar_versao_a_mao(diretorio, ordem, hoje, "");
  for (const std::string& versao : versoes_guardadas(diretorio)) std::filesystem::resize_file(versao, 30u << 20);
  ASSERT_EQ(com_opcoes(diretorio, "4\nx\n1\n", {}).status, 0);
  EXPECT_EQ(ordens_guardadas(diretorio), (std::vector<uint64_t>{2, 3, 4}));
}

}  // namespace
