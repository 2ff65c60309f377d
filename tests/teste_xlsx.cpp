// A lista numa pasta de trabalho .xlsx: escolhida pelo fim do nome, escrita
// pelo escritor do programa (as mesmas conferências do CSV), com os avisos
// do que uma planilha não guarda exato e o diretório temporário privado que
// não fica para trás. As células, como o LibreOffice e o openpyxl as leem,
// estão em scripts/testar-xlsx.
#include "app_planilha.h"
#include "app_sistema.h"
#include "app_texto.h"
#include "programa.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <map>

#include <sys/stat.h>
#include <unistd.h>

namespace {

using Xlsx = TesteComDiretorio;

const std::string ZIP = "PK\x03\x04";  // o começo de todo .xlsx

// Roda a exportação com o diretório dos temporários em `temporarios`.
Execucao exportar_para(const std::string& diretorio, const std::string& destino, const std::string& temporarios,
                       bool usuario_comum = false) {
  OpcoesExecucao opcoes;
  opcoes.argumentos = {"--exportar", destino};
  opcoes.ambiente = {"TMPDIR=" + temporarios};
  opcoes.usuario_comum = usuario_comum;
  return executar_cofrali(diretorio, "", opcoes);
}

// O nome decide: .xlsx, com quaisquer maiúsculas, é a pasta de trabalho;
// qualquer outro fim, o CSV de sempre. O diretório temporário privado some.
TEST_F(Xlsx, OFimDoNomeEscolheAPastaDeTrabalho) {
  if (sob_o_wine()) GTEST_SKIP() << "a versão para Windows não escreve .xlsx (XlsxNoWindows)";
  const std::string temporarios = base + "/tmp";
  std::filesystem::create_directory(temporarios);
  const std::string csv = "\xEF\xBB\xBFid;nome;valor\r\n1;a;10\r\n2;b;20\r\n3;c;30\r\n";
  const std::pair<std::string, bool> casos[] = {
      {"lista.xlsx", true}, {"LISTA.XLSX", true}, {"lista.Xlsx", true}, {".xlsx", true},
      {"lista.csv", false}, {"lista.xls", false}, {"lista.xlsx.csv", false}, {"xlsx", false}, {"lista.xlsx ", false},
  };
  for (const auto& [destino, xlsx] : casos) {
    SCOPED_TRACE(destino);
    std::filesystem::remove_all(diretorio);
    std::filesystem::create_directory(diretorio);
    preparar(TRES);
    Execucao execucao = exportar_para(diretorio, destino, temporarios);
    EXPECT_EQ(execucao.saida, "3 investimentos exportados para " + citar_caminho(destino) + "\n");
    EXPECT_EQ(execucao.erros, "");
    EXPECT_EQ(execucao.status, 0);
    const std::optional<std::string> escrito = ler_arquivo(diretorio + "/" + destino);
    ASSERT_TRUE(escrito.has_value());
    if (xlsx) EXPECT_EQ(escrito->substr(0, 4), ZIP);
    else EXPECT_EQ(*escrito, csv);
    std::vector<std::string> nomes{destino, "investimentos.json"};
    std::sort(nomes.begin(), nomes.end());
    EXPECT_EQ(listar_diretorio(diretorio), nomes);
    EXPECT_EQ(listar_diretorio(temporarios), std::vector<std::string>{});
  }
  // Com "-", o CSV na saída padrão, como sempre.
  Execucao execucao = exportar_para(diretorio, "-", temporarios);
  EXPECT_EQ(execucao.saida, csv);
  EXPECT_EQ(execucao.status, 0);
}

// O que uma planilha não guarda exato vai como texto, e os avisos dizem
// quais; a pasta de trabalho fica.
struct CasoAviso {
  std::string lista;
  std::string avisos;  // as linhas depois de "cofrali: aviso: exportando para 'lista.xlsx': "
};

TEST_F(Xlsx, AvisaOQueFoiComoTextoParaNadaSerArredondadoCalado) {
  if (sob_o_wine()) GTEST_SKIP() << "a versão para Windows não escreve .xlsx (XlsxNoWindows)";
  const std::string alem = " de 2^53 (9007199254740992), até onde uma planilha guarda todo inteiro exato: ";
  const std::string muitos = [] {
    std::string lista = "[";
    for (int id = 1; id <= 23; ++id)
      lista += (id > 1 ? ", " : "") + std::string("{\"id\": ") + std::to_string(id) +
               ", \"nome\": \"x\", \"valor\": " + (id % 2 == 0 ? "-" : "") + "9007199254740993}";
    return lista + "]";
  }();
  const CasoAviso casos[] = {
      {R"([{"id": 1, "nome": "a", "valor": 9007199254740992}, {"id": 2, "nome": "b", "valor": -9007199254740992}])", ""},
      {R"([{"id": 1, "nome": "a", "valor": 9007199254740993}])",
       "o valor do investimento 1 passa" + alem + "foi como texto, com os algarismos exatos, e o total da planilha "
       "não o conta\n"},
      {R"([{"id": 3, "nome": "a", "valor": -9223372036854775808}, {"id": 5, "nome": "b", "valor": 1}, )"
       R"({"id": 9, "nome": "c", "valor": 9223372036854775807}])",
       "os valores dos investimentos 3 e 9 passam" + alem + "foram como texto, com os algarismos exatos, e o total "
       "da planilha não os conta\n"},
      {muitos,
       "os valores dos investimentos 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20 e mais 3 "
       "passam" + alem + "foram como texto, com os algarismos exatos, e o total da planilha não os conta\n"},
      {R"([{"id": 9007199254740993, "nome": "a", "valor": 1}])",
       "o id 9007199254740993 passa" + alem + "foi como texto, com os algarismos exatos\n"},
      {R"([{"id": 9007199254740992, "nome": "a", "valor": 5000000000000000}, )"
       R"({"id": 9007199254740993, "nome": "b", "valor": 5000000000000000}])",
       "o id 9007199254740993 passa" + alem + "foi como texto, com os algarismos exatos\n"
       "o total, 10000000000000000, passa de 2^53: a planilha o calcula em ponto flutuante, e o mostra "
       "arredondado\n"},
  };
  const std::string temporarios = base + "/tmp";
  std::filesystem::create_directory(temporarios);
  for (const CasoAviso& caso : casos) {
    SCOPED_TRACE(caso.lista.substr(0, 80));
    preparar(caso.lista);
    std::filesystem::remove(diretorio + "/lista.xlsx");
    Execucao execucao = exportar_para(diretorio, "lista.xlsx", temporarios);
    std::string avisos = caso.avisos;
    for (size_t linha = 0; linha < avisos.size(); linha = avisos.find('\n', linha) + 1)
      avisos.insert(linha, "cofrali: aviso: exportando para 'lista.xlsx': ");
    EXPECT_EQ(execucao.erros, avisos);
    EXPECT_EQ(execucao.status, 0);
    EXPECT_EQ(ler_arquivo(diretorio + "/lista.xlsx").value_or("").substr(0, 4), ZIP);
    EXPECT_EQ(listar_diretorio(temporarios), std::vector<std::string>{});
  }
}

// O que não cabe numa planilha recusa a exportação inteira, com o destino
// como estava: um nome maior que uma célula guarda, linhas demais.
TEST_F(Xlsx, OQueNaoCabeNumaPlanilhaDeixaODestinoComoEstava) {
  if (sob_o_wine()) GTEST_SKIP() << "a versão para Windows não escreve .xlsx (XlsxNoWindows)";
  const std::string temporarios = base + "/tmp";
  std::filesystem::create_directory(temporarios);
  const std::string ficou = "; ele ficou como estava\n";
  const std::string linhas = "cofrali: erro: exportando para 'lista.xlsx': uma planilha tem no máximo 1048576 linhas, "
                             "e a lista, com os títulos e o total, não cabe nelas: exporte para .csv" + ficou;
  // 32767 caracteres cabem, de um ou de quatro bytes.
  const std::string emoji = "\\ud83d\\udcb0";
  std::string cabe_emoji;
  for (int i = 0; i < 32767; ++i) cabe_emoji += emoji;
  const std::pair<std::string, std::string> casos[] = {
      {R"([{"id": 1, "nome": ")" + std::string(32767, 'n') + R"(", "valor": 1}])", ""},
      {R"([{"id": 1, "nome": ")" + cabe_emoji + R"(", "valor": 1}])", ""},
      {R"([{"id": 1, "nome": "a", "valor": 1}, {"id": 7, "nome": ")" + std::string(32768, 'n') + R"(", "valor": 1}])",
       "cofrali: erro: exportando para 'lista.xlsx': o nome do investimento 7 tem 32768 caracteres, e uma célula "
       "guarda no máximo 32767: exporte para .csv" + ficou},
      {R"([{"id": 4, "nome": ")" + cabe_emoji + emoji + R"(", "valor": 1}])",
       "cofrali: erro: exportando para 'lista.xlsx': o nome do investimento 4 tem 32768 caracteres, e uma célula "
       "guarda no máximo 32767: exporte para .csv" + ficou},
      // Os títulos, 1048574 investimentos e o total enchem a planilha.
      {lista_de(1048574), ""},
      {lista_de(1048575), linhas},
  };
  for (const auto& [lista, erros] : casos) {
    SCOPED_TRACE(lista.substr(0, 60) + "... (" + std::to_string(lista.size()) + " bytes)");
    preparar(lista);
    gravar_arquivo(diretorio + "/lista.xlsx", "antigo");
    Execucao execucao = exportar_para(diretorio, "lista.xlsx", temporarios);
    EXPECT_EQ(execucao.erros, erros);
    EXPECT_EQ(execucao.status, erros.empty() ? 0 : 1);
    if (erros.empty()) EXPECT_EQ(ler_arquivo(diretorio + "/lista.xlsx").value_or("").substr(0, 4), ZIP);
    else EXPECT_EQ(ler_arquivo(diretorio + "/lista.xlsx"), "antigo");
    EXPECT_EQ(listar_diretorio(diretorio), (std::vector<std::string>{"investimentos.json", "lista.xlsx"}));
    EXPECT_EQ(listar_diretorio(temporarios), std::vector<std::string>{});
  }
}

// A pasta de trabalho passa pelo escritor do programa: as mesmas recusas e
// a mesma troca do CSV, e o diretório temporário some em todas.
TEST_F(Xlsx, ODestinoTemAsConferenciasDoCsv) {
  if (sob_o_wine()) GTEST_SKIP() << "a versão para Windows não escreve .xlsx (XlsxNoWindows)";
  const std::string temporarios = base + "/tmp";
  std::filesystem::create_directory(temporarios);
  auto recusa = [](const std::string& destino, const std::string& motivo) {
    return "cofrali: erro: exportando para '" + destino + "': " + motivo + "; ele ficou como estava\n";
  };
  const std::string dados = "é o próprio arquivo de dados, investimentos.json; escolha outro nome (por exemplo "
                            "investimentos.csv)";
  struct Caso {
    std::string descricao;
    std::function<void(const std::string&)> preparar;
    std::string destino, erros;
  };
  const Caso casos[] = {
      {"um link para o arquivo de dados",
       [](const std::string& d) { std::filesystem::create_symlink("investimentos.json", d + "/link.xlsx"); },
       "link.xlsx", recusa("link.xlsx", dados)},
      {"o diretório das versões",
       [](const std::string& d) { std::filesystem::create_directory(d + "/.investimentos.json.versoes"); },
       ".investimentos.json.versoes/lista.xlsx",
       recusa(".investimentos.json.versoes/lista.xlsx", "fica no diretório das versões guardadas de "
                                                        "investimentos.json, em que só o programa escreve; escolha "
                                                        "outro lugar")},
      {"um diretório", [](const std::string& d) { std::filesystem::create_directory(d + "/pasta.xlsx"); },
       "pasta.xlsx", recusa("pasta.xlsx", "é um diretório, não um arquivo")},
      {"sem diretório dos temporários", [](const std::string&) {}, "lista.xlsx", ""},
  };
  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.descricao);
    std::filesystem::remove_all(diretorio);
    std::filesystem::create_directory(diretorio);
    preparar(TRES);
    caso.preparar(diretorio);
    const std::vector<std::string> antes = listar_diretorio(diretorio);
    std::string sem_temporarios = base + "/nao-existe";
    bool sem = caso.erros.empty();
    Execucao execucao = exportar_para(diretorio, caso.destino, sem ? sem_temporarios : temporarios);
    EXPECT_EQ(execucao.saida, "");
    EXPECT_EQ(execucao.erros, sem ? "cofrali: erro: exportando para 'lista.xlsx': não foi possível criar um diretório "
                                    "temporário em '" + sem_temporarios + "/' para a libxlsxwriter: arquivo ou "
                                    "diretório não encontrado; ele ficou como estava\n"
                                  : caso.erros);
    EXPECT_EQ(execucao.status, 1);
    EXPECT_EQ(listar_diretorio(diretorio), antes);
    EXPECT_EQ(ler_arquivo(arquivo()), TRES);
    EXPECT_EQ(listar_diretorio(temporarios), std::vector<std::string>{});
  }
  // Um arquivo que existe é trocado, com o modo dele; um somente leitura
  // para o usuário fica como está.
  std::filesystem::remove_all(diretorio);
  std::filesystem::create_directory(diretorio);
  preparar(TRES);
  gravar_arquivo(diretorio + "/lista.xlsx", "antigo");
  ASSERT_EQ(chmod((diretorio + "/lista.xlsx").c_str(), 0640), 0);
  Execucao execucao = exportar_para(diretorio, "lista.xlsx", temporarios);
  EXPECT_EQ(execucao.status, 0);
  EXPECT_EQ(ler_arquivo(diretorio + "/lista.xlsx").value_or("").substr(0, 4), ZIP);
  struct stat estado;
  ASSERT_EQ(stat((diretorio + "/lista.xlsx").c_str(), &estado), 0);
  EXPECT_EQ(estado.st_mode & 07777, 0640u);
  if (geteuid() != 0) return pular_caso("somente leitura", "trocar o dono dos arquivos pede root");
  gravar_arquivo(diretorio + "/lista.xlsx", "antigo");
  ASSERT_EQ(chmod((diretorio + "/lista.xlsx").c_str(), 0444), 0);
  dar_ao_usuario_comum();
  ASSERT_EQ(chown(temporarios.c_str(), USUARIO_COMUM, USUARIO_COMUM), 0);
  execucao = exportar_para(diretorio, "lista.xlsx", temporarios, true);
  EXPECT_EQ(execucao.erros, recusa("lista.xlsx", "o arquivo é somente leitura para este usuário"));
  EXPECT_EQ(execucao.status, 1);
  EXPECT_EQ(ler_arquivo(diretorio + "/lista.xlsx"), "antigo");
  EXPECT_EQ(listar_diretorio(temporarios), std::vector<std::string>{});
}

// Sem a libxlsxwriter (o pacote não instalado), a exportação diz o que
// instalar, e nada muda; o CSV continua sem ela.
TEST_F(Xlsx, SemABibliotecaDizOQueInstalar) {
  if (sob_o_wine()) GTEST_SKIP() << "a versão para Windows não escreve .xlsx (XlsxNoWindows)";
  const std::string bibliotecas = base + "/bibliotecas";
  std::filesystem::create_directory(bibliotecas);
  gravar_arquivo(bibliotecas + "/libxlsxwriter.so.4", "não é uma biblioteca");
  preparar(TRES);
  gravar_arquivo(diretorio + "/lista.xlsx", "antigo");
  for (const std::string& destino : {std::string("lista.xlsx"), std::string("lista.csv")}) {
    SCOPED_TRACE(destino);
    OpcoesExecucao opcoes;
    opcoes.argumentos = {"--exportar", destino};
    opcoes.ambiente = {"LD_LIBRARY_PATH=" + bibliotecas};
    Execucao execucao = executar_cofrali(diretorio, "", opcoes);
    if (destino == "lista.csv") {
      EXPECT_EQ(execucao.erros, "");
      EXPECT_EQ(execucao.status, 0);
      continue;
    }
    EXPECT_EQ(execucao.erros, "cofrali: erro: exportando para 'lista.xlsx': a pasta de trabalho .xlsx é escrita pela "
                              "libxlsxwriter, e libxlsxwriter.so.4 não pôde ser carregada: instale o pacote "
                              "libxlsxwriter4 do Debian, ou exporte para .csv; ele ficou como estava\n");
    EXPECT_EQ(execucao.status, 1);
    EXPECT_EQ(ler_arquivo(diretorio + "/lista.xlsx"), "antigo");
  }
}

// A versão para Windows não tem a libxlsxwriter, e diz isso.
TEST_F(Xlsx, XlsxNoWindows) {
  if (!sob_o_wine()) GTEST_SKIP() << "só a versão para Windows, sob o Wine";
  preparar(TRES);
  OpcoesExecucao opcoes;
  opcoes.argumentos = {"--exportar", "lista.xlsx"};
  Execucao execucao = executar_cofrali(diretorio, "", opcoes);
  EXPECT_EQ(execucao.erros, "cofrali: erro: exportando para 'lista.xlsx': a versão para Windows não escreve a pasta "
                            "de trabalho .xlsx: exporte para .csv, que qualquer planilha abre; ele ficou como estava\n");
  EXPECT_EQ(execucao.status, 1);
  EXPECT_EQ(listar_diretorio(diretorio), std::vector<std::string>{"investimentos.json"});
}

// Cada passo do caminho da pasta de trabalho que falha, pela tabela do
// sistema: o diretório temporário, a leitura do que a libxlsxwriter
// escreveu, a escrita no destino. O destino fica como estava, e o diretório
// temporário não fica para trás; quando ele mesmo não pode ser apagado, um
// aviso diz onde está.
std::map<std::string, int> falhas;

Erro cai(const std::string& passo) {
  auto achada = falhas.find(passo);
  return achada == falhas.end() ? Erro{} : Erro{achada->second, {}};
}

struct CasoFalha {
  std::map<std::string, int> falhas;
  std::string erro;   // '#' é o diretório de trabalho, '@' o temporário
  std::string aviso;  // o que vai para a saída de erros
  bool fica_o_temporario;
};

TEST_F(Xlsx, FalhaEmCadaPassoDeixaODestinoComoEstava) {
  if (sob_o_wine()) GTEST_SKIP() << "a exportação desta compilação, chamada direto, não a do Windows";
  SistemaDaGravacao falho;
  falho.criar_diretorio_privado = [](const std::string& prefixo, Diretorio* temporarios, std::string* nome,
                                     Diretorio* privado) {
    if (Erro erro = cai("criar_diretorio_privado")) return erro;
    return criar_diretorio_privado(prefixo, temporarios, nome, privado);
  };
  falho.abrir_no_diretorio = [](const Diretorio& diretorio, const std::string& nome, Descritor* aberto) {
    if (Erro erro = nome == "investimentos.xlsx" ? cai("abrir_no_diretorio") : Erro{}) return erro;
    return abrir_no_diretorio(diretorio, nome, aberto);
  };
  falho.escrever_tudo = [](int descritor, std::string_view conteudo) {
    if (Erro erro = cai("escrever_tudo")) return erro;
    return escrever_tudo(descritor, conteudo);
  };
  falho.apagar = [](const Diretorio& diretorio, const std::string& nome) {
    if (Erro erro = nome == "investimentos.xlsx" ? cai("apagar") : Erro{}) return erro;
    return apagar(diretorio, nome);
  };
  falho.apagar_diretorio = [](const Diretorio& diretorio, const std::string& nome) {
    if (Erro erro = cai("apagar_diretorio")) return erro;
    return apagar_diretorio(diretorio, nome);
  };
  const std::string ficou = "; ele ficou como estava";
  const std::string nao_apagado = "cofrali: aviso: exportando para '#lista.xlsx': o diretório temporário '@' não pôde "
                                  "ser apagado (";
  const CasoFalha casos[] = {
      {{}, "", "", false},
      {{{"criar_diretorio_privado", ENOSPC}}, "não foi possível criar um diretório temporário em '" + base +
                                                  "/tmp/' para a libxlsxwriter: não há espaço livre no disco" + ficou,
       "", false},
      {{{"abrir_no_diretorio", EIO}}, "lendo a pasta de trabalho que a libxlsxwriter escreveu em "
                                      "'@/investimentos.xlsx': erro de entrada e saída no disco" + ficou, "", false},
      {{{"escrever_tudo", ENOSPC}}, "não há espaço livre no disco" + ficou, "", false},
      {{{"apagar", EROFS}}, "", nao_apagado + "o sistema de arquivos é somente leitura), e guarda uma cópia da lista\n", true},
      {{{"apagar_diretorio", ENOTEMPTY}}, "", nao_apagado + "o diretório não está vazio), e guarda uma cópia da lista\n",
       true},
  };
  const std::string temporarios = base + "/tmp";
  const char* antes = getenv("TMPDIR");
  const std::string tmpdir_antes = antes == nullptr ? "" : antes;
  for (const CasoFalha& caso : casos) {
    SCOPED_TRACE(caso.erro + caso.aviso);
    std::filesystem::remove_all(diretorio);
    std::filesystem::remove_all(temporarios);
    std::filesystem::create_directory(diretorio);
    std::filesystem::create_directory(temporarios);
    gravar_arquivo(diretorio + "/dados.json", TRES);
    gravar_arquivo(diretorio + "/lista.xlsx", "antigo");
    setenv("TMPDIR", temporarios.c_str(), 1);
    falhas = caso.falhas;
    usar_sistema(&falho);
    size_t quantos = 0;
    std::string erro;
    testing::internal::CaptureStderr();
    const bool exportado = exportar_investimentos(diretorio + "/dados.json", diretorio + "/lista.xlsx", &quantos, &erro);
    const std::string avisos = testing::internal::GetCapturedStderr();
    usar_sistema(nullptr);
    falhas.clear();
    if (antes == nullptr) unsetenv("TMPDIR");
    else setenv("TMPDIR", tmpdir_antes.c_str(), 1);
    const std::vector<std::string> sobra = listar_diretorio(temporarios);
    // O nome do diretório privado é ao acaso (cofrali- e seis letras de 0-9a-v):
    // nas mensagens, ele vira '@'. Sem std::regex, que sob os sanitizers dá
    // avisos falsos do GCC 12 de dentro da libstdc++.
    const std::string comeco = temporarios + "/cofrali-";
    auto eh_privado = [&](std::string_view texto) {
      return texto.size() == comeco.size() + 6 && texto.starts_with(comeco) &&
             texto.substr(comeco.size()).find_first_not_of("0123456789abcdefghijklmnopqrstuv") == std::string::npos;
    };
    auto trocar_privado = [&](std::string texto) {
      for (size_t onde = 0; (onde = texto.find(comeco, onde)) != std::string::npos;) {
        if (eh_privado(std::string_view(texto).substr(onde, comeco.size() + 6))) texto.replace(onde, comeco.size() + 6, 1, '@');
        else onde += comeco.size();
      }
      return texto;
    };
    auto com_diretorio = [&](std::string texto) {
      for (size_t onde; (onde = texto.find('#')) != std::string::npos;) texto.replace(onde, 1, diretorio + "/");
      return texto;
    };
    EXPECT_EQ(exportado, caso.erro.empty());
    EXPECT_EQ(trocar_privado(erro),
              caso.erro.empty() ? "" : "exportando para '" + diretorio + "/lista.xlsx': " + com_diretorio(caso.erro));
    EXPECT_EQ(trocar_privado(avisos), com_diretorio(caso.aviso));
    if (caso.erro.empty()) {
      EXPECT_EQ(quantos, 3u);
    }
    const std::string escrito = ler_arquivo(diretorio + "/lista.xlsx").value_or("");
    EXPECT_EQ(caso.erro.empty() ? escrito.substr(0, 4) : escrito, caso.erro.empty() ? ZIP : "antigo");
    EXPECT_EQ(listar_diretorio(diretorio), (std::vector<std::string>{"dados.json", "lista.xlsx"}));
    EXPECT_EQ(sobra.size(), caso.fica_o_temporario ? 1u : 0u);
    if (caso.fica_o_temporario) {
      ASSERT_EQ(sobra.size(), 1u);
      EXPECT_TRUE(eh_privado(temporarios + "/" + sobra.front())) << sobra.front();
      struct stat estado;
      ASSERT_EQ(stat((temporarios + "/" + sobra.front()).c_str(), &estado), 0);
      EXPECT_EQ(estado.st_mode & 07777, 0700u);  // só o dono entra
    }
  }
}

}  // namespace
