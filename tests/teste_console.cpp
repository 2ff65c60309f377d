// O programa num terminal de verdade, como uma pessoa o usa: o do Windows no
// console do Wine e o do Linux, cada um num tmux do mesmo tamanho, com as
// mesmas teclas. Lá o texto vai e vem pelo console (WriteConsoleW,
// ReadConsoleW) e Ctrl+C chega como um evento de console, não como sinal.
// Os do console só rodam na passada sob o Wine (scripts/testar-windows), que
// sabe o comando do programa do Windows; o do Linux é o desta compilação. O
// da largura da janela, que o resumo usa, roda nas duas passadas.
#include "app_json.h"
#include "programa.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

#include <unistd.h>

namespace {

// Entre aspas simples para o shell, com as aspas de dentro escapadas.
std::string citar_para_o_shell(const std::string& texto) {
  std::string citado = "'";
  for (char c : texto) citado += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return citado + "'";
}

// Um terminal tmux só deste teste (um servidor próprio), com o programa
// rodando num diretório. Quando o programa termina, o terminal mostra
// "[fim N]", com o código de saída.
struct Terminal {
  std::string servidor;
};

// Em UTF-8, seja qual for o idioma de quem roda os testes: sem ele (um
// Debian recém-instalado não tem LANG), o tmux troca cada acento por um
// caractere ASCII e a tela não é a que uma pessoa veria.
std::string tmux(const Terminal& terminal, const std::string& resto) {
  return "LC_ALL=C.UTF-8 tmux -u -L " + terminal.servidor + " " + resto;
}

// Um comando ao tmux deste terminal, que tem de dar certo.
void mandar(const Terminal& terminal, const std::string& resto) {
  EXPECT_EQ(std::system(tmux(terminal, resto).c_str()), 0) << resto;
}

Terminal abrir_terminal(const std::string& nome, const std::string& diretorio, const std::vector<std::string>& comando) {
  static int terminais = 0;
  Terminal terminal{"cofrali-" + std::to_string(getpid()) + "-" + std::to_string(++terminais) + "-" + nome};
  std::string linha;
  for (const std::string& parte : comando) linha += citar_para_o_shell(parte) + " ";
  linha += "; echo \"[fim $?]\"; sleep 600";
  mandar(terminal, "new-session -d -x 100 -y 50 -c " + citar_para_o_shell(diretorio) + " " + citar_para_o_shell(linha));
  return terminal;
}

// O que o terminal mostra, do começo do histórico, sem as linhas vazias do fim.
std::string ver_tela(const Terminal& terminal) {
  std::string tela = saida_do_comando(tmux(terminal, "capture-pane -p -S - -t 0"));
  while (!tela.empty() && (tela.back() == '\n' || tela.back() == ' ')) tela.pop_back();
  return tela;
}

// Espera `texto` aparecer na tela `vezes` vezes. Até dois minutos: o Wine às
// vezes para ao subir um programa (10 s, visto muitas vezes numa série de
// rodadas; mais de 60 s, uma vez no CI). Se não aparece, a falha mostra a
// tela como ficou.
testing::AssertionResult esperar_na_tela(const Terminal& terminal, const std::string& texto, size_t vezes = 1) {
  std::string tela;
  auto apareceu = [&] {
    tela = ver_tela(terminal);
    size_t achados = 0;
    for (size_t pos = tela.find(texto); pos != std::string::npos; pos = tela.find(texto, pos + 1)) ++achados;
    return achados >= vezes;
  };
  if (esperar_ate(apareceu, std::chrono::milliseconds(50), std::chrono::seconds(120)))
    return testing::AssertionSuccess();
  return testing::AssertionFailure() << "\"" << texto << "\" não apareceu " << vezes << " vez(es) na tela:\n" << tela;
}

// Digita o texto (literal) e Enter.
void digitar_linha(const Terminal& terminal, const std::string& texto) {
  if (!texto.empty()) mandar(terminal, "send-keys -t 0 -l " + citar_para_o_shell(texto));
  mandar(terminal, "send-keys -t 0 Enter");
}

void apertar_ctrl_c(const Terminal& terminal) { mandar(terminal, "send-keys -t 0 C-c"); }

void fechar_terminal(const Terminal& terminal) { mandar(terminal, "kill-server"); }

const std::string PROMPT = "Digite uma opção:";

class Console : public TesteComDiretorio {
 protected:
  void SetUp() override {
    if (!sob_o_wine()) GTEST_SKIP() << "o console do Windows, sob o Wine: só na passada de scripts/testar-windows";
    ASSERT_EQ(std::system("command -v tmux > /dev/null"), 0) << "o tmux vem de scripts/instalar-dependencias";
    TesteComDiretorio::SetUp();
  }
  // O programa do Windows e o do Linux, com o mesmo arquivo de dados, cada
  // um no seu diretório.
  std::vector<std::string> windows() { return comando_do_programa(); }
  std::vector<std::string> linux() { return {COFRALI_EXECUTAVEL}; }
};

// A tela inicial e a listagem, como uma pessoa as vê, são as mesmas nos dois
// (acentos, o letreiro com blocos e espaços EM QUAD, as cores já
// interpretadas pelo terminal).
TEST_F(Console, TelaInicialEListagemIguaisAsDoLinux) {
  const std::string dados = codificar_investimentos(
      {{1, "ação", 1500, {}}, {2, "geladeira", -1300, {}}, {3, "Pão de queijo", 7, {}}, {4, "x", 0, {}},
       {5, "ü ñ é", 5, {}}, {6, "sexto", 6, {}}});
  std::vector<std::string> telas;
  for (const auto& comando : {linux(), windows()}) {
    std::filesystem::remove_all(diretorio);
    std::filesystem::create_directory(diretorio);
    preparar(dados);
    Terminal terminal = abrir_terminal("tela", diretorio, comando);
    EXPECT_TRUE(esperar_na_tela(terminal, PROMPT));
    digitar_linha(terminal, "1");
    EXPECT_TRUE(esperar_na_tela(terminal, PROMPT, 2));
    telas.push_back(ver_tela(terminal));
    fechar_terminal(terminal);
  }
  EXPECT_EQ(telas[1], telas[0]);
  EXPECT_NE(telas[0].find("   3  Pão de queijo        7\n"), std::string::npos) << telas[0];
}

// Acentos e um emoji digitados no console chegam ao arquivo como o Linux os
// grava: o texto lido do console em UTF-16 vira o mesmo UTF-8.
TEST_F(Console, AcentosEEmojiDigitadosChegamAoArquivo) {
  Terminal terminal = abrir_terminal("acentos", diretorio, windows());
  ASSERT_TRUE(esperar_na_tela(terminal, PROMPT));
  for (const char* linha : {"4", "Ação 🚀 中", "5", "4", "b", "6", "2", "2", "É ñ 😀", ""})
    digitar_linha(terminal, linha);
  EXPECT_TRUE(esperar_na_tela(terminal, PROMPT, 4));
  fechar_terminal(terminal);
  EXPECT_EQ(ler_arquivo(arquivo()), R"([{"id": 1, "nome": "A\u00e7\u00e3o \ud83d\ude80 \u4e2d", "valor": 5}, )"
                                    R"({"id": 2, "nome": "\u00c9 \u00f1 \ud83d\ude00", "valor": 6}])");
}

// Ctrl+C no menu encerra o programa; o arquivo fica com o que foi gravado.
TEST_F(Console, CtrlCNoMenuEncerraEGuardaOArquivo) {
  Terminal terminal = abrir_terminal("ctrlc", diretorio, windows());
  ASSERT_TRUE(esperar_na_tela(terminal, PROMPT));
  for (const char* linha : {"4", "x", "1"}) digitar_linha(terminal, linha);
  ASSERT_TRUE(esperar_na_tela(terminal, PROMPT, 2));
  apertar_ctrl_c(terminal);
  EXPECT_TRUE(esperar_na_tela(terminal, "[fim "));
  fechar_terminal(terminal);
  EXPECT_EQ(ler_arquivo(arquivo()), R"([{"id": 1, "nome": "x", "valor": 1}])");
  EXPECT_EQ(listar_diretorio(diretorio), std::vector<std::string>{"investimentos.json"});
}

// Uma lista de `quantos` registros e a mesma com "novo" criado no fim: o que
// pode ficar no arquivo depois de um Ctrl+C no meio da criação.
struct AntesEDepois {
  std::string velho, novo;
};

AntesEDepois antes_e_depois_de_criar(int64_t quantos) {
  std::vector<Investimento> lista;
  for (int64_t i = 1; i <= quantos; ++i) lista.push_back({i, "investimento " + std::to_string(i), i, {}});
  AntesEDepois listas;
  listas.velho = codificar_investimentos(lista);
  lista.push_back({quantos + 1, "novo", 5, {}});
  listas.novo = codificar_investimentos(lista);
  return listas;
}

// Uma criação até o valor, sem o Enter dele: cada linha é digitada só quando
// a pergunta dela está na tela. Digitadas de uma vez logo depois do menu, elas
// ainda estavam no console do Wine quando o Ctrl+C mandado 50 ms depois do
// valor chegava (a tela mostrava o "4" só depois do fim): ele caía no menu,
// sem gravação nenhuma para interromper.
void digitar_criacao_ate_o_valor(const Terminal& terminal) {
  digitar_linha(terminal, "4");
  ASSERT_TRUE(esperar_na_tela(terminal, "Nome do investimento:"));
  digitar_linha(terminal, "novo");
  ASSERT_TRUE(esperar_na_tela(terminal, "Valor do investimento:"));
  mandar(terminal, "send-keys -t 0 -l 5");
}

// Ctrl+C logo depois do valor de uma criação num arquivo grande: a gravação
// em andamento termina ou nem começa; fica a lista velha ou a nova, inteira,
// e nenhum temporário. 800 000 registros (51 MB) para que a gravação dure
// bem mais que 100 ms sob o Wine: o temporário vive de 150 a 210 ms (medido
// no diretório, de criado a trocado), e as esperas de 0 a 100 ms levam o
// Ctrl+C do começo ao meio dela (de 3 a 105 ms depois de ela começar); com os
// 100 000 registros (6 MB) de antes, ele vivia 25 ms. Cada tentativa é
// julgada só pelo que ficou no diretório, nunca pelo tempo que levou.
TEST_F(Console, CtrlCLogoDepoisDoValorDeixaAListaVelhaOuANova) {
  const auto [velho, novo] = antes_e_depois_de_criar(800000);
  size_t velhas = 0, novas = 0;
  for (int espera_ms : {0, 25, 50, 75, 100, 300}) {
    SCOPED_TRACE(espera_ms);
    preparar(velho);
    Terminal terminal = abrir_terminal("grande", diretorio, windows());
    ASSERT_TRUE(esperar_na_tela(terminal, PROMPT));
    ASSERT_NO_FATAL_FAILURE(digitar_criacao_ate_o_valor(terminal));
    mandar(terminal, "send-keys -t 0 Enter");
    std::this_thread::sleep_for(std::chrono::milliseconds(espera_ms));
    apertar_ctrl_c(terminal);
    EXPECT_TRUE(esperar_na_tela(terminal, "[fim "));
    fechar_terminal(terminal);
    std::optional<std::string> ficou = ler_arquivo(arquivo());
    EXPECT_TRUE(ficou == velho || ficou == novo) << (ficou ? ficou->size() : 0);
    velhas += ficou == velho;
    novas += ficou == novo;
    EXPECT_EQ(listar_diretorio(diretorio), std::vector<std::string>{"investimentos.json"});
  }
  std::printf("Ctrl+C logo depois do valor: %zu vezes a lista velha, %zu a nova\n", velhas, novas);
}

// O mesmo, sem espera nenhuma entre o Enter do valor e o Ctrl+C, vinte
// vezes, com laços ocupando cada processador: o Ctrl+C chega bem quando a
// gravação começa, e a decisão entre encerrar e esperar é uma só. Fica
// sempre a lista velha ou a nova, nunca um temporário.
TEST_F(Console, CtrlCSemEsperaSobCargaNuncaDeixaTemporario) {
  const auto [velho, novo] = antes_e_depois_de_criar(20000);
  // jthread: a carga para e é esperada ao sair, até por um ASSERT no meio.
  std::vector<std::jthread> carga;
  for (unsigned i = 0; i < std::max(2u, std::thread::hardware_concurrency()); ++i)
    carga.emplace_back([](std::stop_token fim) {
      while (!fim.stop_requested()) {
      }
    });
  size_t velhas = 0, novas = 0;
  for (int vez = 0; vez < 20; ++vez) {
    SCOPED_TRACE(vez);
    preparar(velho);
    Terminal terminal = abrir_terminal("carga", diretorio, windows());
    ASSERT_TRUE(esperar_na_tela(terminal, PROMPT));
    ASSERT_NO_FATAL_FAILURE(digitar_criacao_ate_o_valor(terminal));
    // Nas primeiras vezes o Enter e o Ctrl+C vão num comando só do tmux e
    // chegam juntos ao console; depois, com 300 µs a mais a cada vez, o
    // Ctrl+C varre o começo da gravação.
    if (vez < 4) {
      mandar(terminal, "send-keys -t 0 Enter C-c");
    } else {
      mandar(terminal, "send-keys -t 0 Enter");
      std::this_thread::sleep_for(std::chrono::microseconds(300 * (vez - 4)));
      apertar_ctrl_c(terminal);
    }
    EXPECT_TRUE(esperar_na_tela(terminal, "[fim "));
    fechar_terminal(terminal);
    std::optional<std::string> ficou = ler_arquivo(arquivo());
    EXPECT_TRUE(ficou == velho || ficou == novo) << (ficou ? ficou->size() : 0);
    velhas += ficou == velho;
    novas += ficou == novo;
    EXPECT_EQ(listar_diretorio(diretorio), std::vector<std::string>{"investimentos.json"});
  }
  carga.clear();
  std::printf("Ctrl+C sem espera: %zu vezes a lista velha, %zu a nova\n", velhas, novas);
}

// Dois consoles criando ao mesmo tempo: os dois investimentos ficam.
TEST_F(Console, DoisConsolesCriandoAoMesmoTempoGuardamOsDois) {
  preparar(codificar_investimentos({{1, "a", 1, {}}}));
  Terminal um = abrir_terminal("um", diretorio, windows()), outro = abrir_terminal("outro", diretorio, windows());
  ASSERT_TRUE(esperar_na_tela(um, PROMPT));
  ASSERT_TRUE(esperar_na_tela(outro, PROMPT));
  for (const char* linha : {"4", "do um", "10"}) digitar_linha(um, linha);
  for (const char* linha : {"4", "do outro", "20"}) digitar_linha(outro, linha);
  EXPECT_TRUE(esperar_na_tela(um, PROMPT, 2));
  EXPECT_TRUE(esperar_na_tela(outro, PROMPT, 2));
  fechar_terminal(um);
  fechar_terminal(outro);
  std::vector<Investimento> lista;
  std::string erro;
  ASSERT_TRUE(decodificar_investimentos(ler_arquivo(arquivo()).value_or(""), &lista, &erro)) << erro;
  ASSERT_EQ(lista.size(), 3u);
  EXPECT_EQ(lista[1].id, 2);
  EXPECT_EQ(lista[2].id, 3);
  std::vector<std::string> nomes = {lista[1].nome, lista[2].nome};
  std::sort(nomes.begin(), nomes.end());
  EXPECT_EQ(nomes, (std::vector<std::string>{"do outro", "do um"}));
}

// O resumo cabe na janela do terminal (100 colunas), não no COLUMNS que o
// ambiente traz: no Linux pelo tamanho do terminal, no Windows pelo da
// janela do console. Roda nas duas passadas: o do Linux sempre, o do
// Windows sob o Wine. Sem cores e sem emoji: o console do Wine conta os
// bytes da sequência de cor como colunas ao quebrar a linha (a que enche a
// janela quebraria cinco colunas antes), e mostra um caractere fora do plano
// básico como dois de substituição; no Windows de verdade não.
using JanelaDoTerminal = TesteComDiretorio;

TEST_F(JanelaDoTerminal, ResumoCabeNaJanelaENaoNoColumns) {
  ASSERT_EQ(std::system("command -v tmux > /dev/null"), 0) << "o tmux vem de scripts/instalar-dependencias";
  preparar(codificar_investimentos({{1, "Tesouro Selic 2029", 8000, {}},
                                    {2, "Ação PETR4", 3500, {}},
                                    {3, "CDB Banco Muito Comprido de Nome Enorme", 2500, {}},
                                    {4, "日本株", 1500, {}},
                                    {5, "Empréstimo", -400, {}},
                                    {6, "zero", 0, {}}}));
  std::vector<std::string> comando = {"env", "COLUMNS=40", "NO_COLOR=1"};
  for (const std::string& parte : sob_o_wine() ? comando_do_programa() : std::vector<std::string>{COFRALI_EXECUTAVEL})
    comando.push_back(parte);
  comando.push_back("--resumo");
  Terminal terminal = abrir_terminal("resumo", diretorio, comando);
  EXPECT_TRUE(esperar_na_tela(terminal, "[fim "));
  EXPECT_EQ(ver_tela(terminal),
            "6 investimentos, total R$ 15.100\n"
            "as porcentagens são da soma dos positivos, R$ 15.500\n"
            "\n"
            "Tesouro Selic 2029                       R$ 8.000  51,6%  ██████████████████████████████████████████\n"
            "Ação PETR4                               R$ 3.500  22,6%  ██████████████████▍\n"
            "CDB Banco Muito Comprido de Nome Enorme  R$ 2.500  16,1%  █████████████▏\n"
            "日本株                                   R$ 1.500   9,7%  ███████▉\n"
            "zero                                         R$ 0   0,0%\n"
            "\n"
            "negativos: 1 investimento, soma -R$ 400\n"
            "Empréstimo                                -R$ 400  -2,6%  ██▏\n"
            "[fim 0]");
  fechar_terminal(terminal);
}

}  // namespace
