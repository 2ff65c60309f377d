// COFRALI: a linha de comando, com a ajuda.
//
// O arquivo se lê de cima para baixo: as versões guardadas (listar,
// desfazer, restaurar), a planilha, a ajuda e, por último, a tabela das
// opções e quem a lê.
#include "app_linha_de_comando.h"

#include "app_acoes.h"
#include "app_arquivo.h"
#include "app_planilha.h"
#include "app_sistema.h"
#include "app_tabela.h"
#include "app_texto.h"
#include "app_versoes.h"
#include "utilidades.h"

#include <array>
#include <vector>

// Entrega a saída de uma opção da linha de comando: 0, ou 1 com o motivo se
// ela não pôde ser escrita.
static int entregar_saida() {
  if (descarregar_saida()) return 0;
  relatar_erro("escrevendo na saída padrão: " + descrever_errno(falha_da_saida()));
  return 1;
}

// ===========================================================================
// As versões guardadas: listar, desfazer e restaurar

// --versoes: uma tabela, da mais nova (1) para a mais velha.
static int mostrar_versoes(const std::string& arquivo) {
  std::vector<VersaoDoArquivo> versoes;
  std::string erro;
  if (!listar_versoes_do_arquivo(arquivo, &versoes, &erro)) {
    relatar_erro(erro);
    return 1;
  }
  if (versoes.empty()) {
    escrever("nenhuma versão de " + arquivo + " guardada ainda: cada mudança guarda a lista que ela substitui\n");
    return entregar_saida();
  }
  std::vector<std::array<std::string, 4>> linhas;
  for (size_t i = 0; i < versoes.size(); ++i) {
    const VersaoDoArquivo& versao = versoes[i];
    bool lida = versao.erro.empty();
    linhas.push_back({std::to_string(i + 1), formatar_data(versao.versao.segundos),
                      lida ? std::to_string(versao.investimentos) : "?",
                      lida ? "R$" + formatar_inteiro_128(versao.total) : "?"});
  }
  Tabela tabela = comecar_tabela({"versão", "data", "investimentos", "total"}, {true, false, true, true});
  auto celulas = [](const std::array<std::string, 4>& linha) {
    return std::array<Celula, 4>{Celula{linha[0], linha[0].size()}, Celula{linha[1], linha[1].size()},
                                 Celula{linha[2], linha[2].size()}, Celula{linha[3], linha[3].size()}};
  };
  for (const auto& linha : linhas) medir_linha(&tabela, celulas(linha));
  std::string saida;
  escrever_cabecalho(tabela, &saida);
  for (const auto& linha : linhas) escrever_linha(tabela, celulas(linha), &saida);
  escrever(saida);
  for (const VersaoDoArquivo& versao : versoes)
    if (!versao.erro.empty()) escrever_aviso(versao.erro + "; esta versão não pode ser restaurada");
  return entregar_saida();
}

// --desfazer (a versão 1) e --restaurar N: a versão volta a ser a lista, numa
// gravação como as outras, que guarda a lista de agora como a versão mais
// nova: desfazer de novo volta ao que era.
static int restaurar(const std::string& arquivo, std::string_view pedida, bool desfazer) {
  std::vector<VersaoDoArquivo> versoes;
  std::string erro;
  if (!listar_versoes_do_arquivo(arquivo, &versoes, &erro)) {
    relatar_erro(erro + "; nada foi alterado");
    return 1;
  }
  if (versoes.empty()) {
    relatar_erro("não há versão guardada de " + arquivo + (desfazer ? " para desfazer" : "") +
                 "; nada foi alterado");
    return desfazer ? 1 : 2;
  }
  int64_t numero = 0;
  if (converter_inteiro(pedida, &numero) != Conversao::ok || numero < 1 ||
      static_cast<uint64_t>(numero) > versoes.size()) {
    relatar_erro("--restaurar: " + resumir_digitado(pedida) + " não é uma versão guardada; as versões vão de 1 a " +
                 std::to_string(versoes.size()) + " (cofrali --versoes)");
    return 2;
  }
  const VersaoDoArquivo& escolhida = versoes[static_cast<size_t>(numero - 1)];
  if (!escolhida.erro.empty()) {
    relatar_erro(escolhida.erro + "; a versão não foi restaurada, nada foi alterado");
    return 1;
  }
  Feito feito;
  if (gravar_mudanca(arquivo, Restaurar{escolhida.versao.nome}, &feito, &erro) != Gravacao::gravada) {
    relatar_erro(erro);
    return 1;
  }
  escrever("a lista voltou à versão de " + formatar_data(escolhida.versao.segundos) + ": " +
           contar_investimentos(feito.quantos) + ", total R$" + formatar_inteiro_128(feito.total) + "\n");
  return entregar_saida();
}

// ===========================================================================
// A planilha

// --exportar ARQUIVO: o CSV no arquivo, e uma linha dizendo quantos foram
// para onde; com "-", só o CSV, na saída padrão.
static int exportar(const std::string& arquivo, const std::string& destino) {
  size_t quantos = 0;
  std::string erro;
  if (!exportar_investimentos(arquivo, destino, &quantos, &erro)) {
    relatar_erro(erro);
    return 1;
  }
  if (!eh_a_saida_padrao(destino))
    escrever(contar_investimentos(quantos) + (quantos == 1 ? " exportado para " : " exportados para ") +
             citar_caminho(destino) + "\n");
  return entregar_saida();
}

// ===========================================================================
// A ajuda e as opções

static std::string montar_ajuda() {
  return "Uso: cofrali [--help | --version | --versoes | --desfazer | --restaurar N |\n"
         "               --exportar ARQUIVO | --importar ARQUIVO]\n"
         "\n"
         "Guarda uma lista de investimentos (um nome e um valor em reais inteiros cada)\n"
         "no arquivo investimentos.json do diretório atual, mostra o total investido e\n"
         "deixa listar, editar, excluir e criar investimentos por um menu numerado.\n"
         "Se o arquivo não existe, a lista começa vazia e ele é criado na primeira\n"
         "mudança.\n"
         "\n"
         "Sem argumentos, abre o menu: digite o número da opção e Enter. Para sair,\n" +
         std::string(descrever_fim_da_entrada()) + " numa linha vazia.\n" +
         "\n"
         "  -h, --help     mostra esta ajuda e sai\n"
         "  -V, --version  mostra a versão e sai\n"
         "  --versoes      lista as versões guardadas da lista (cada mudança guarda a\n"
         "                 que ela substitui; ficam as 20 mais novas)\n"
         "  --desfazer     volta a lista à versão 1, a de antes da última mudança\n"
         "  --restaurar N  volta a lista à versão N de --versoes\n"
         "  --exportar ARQUIVO\n"
         "                 escreve a lista num CSV para planilhas (id;nome;valor, UTF-8)\n"
         "                 ou, se o nome termina em .xlsx, numa pasta de trabalho do\n"
         "                 Excel; com -, o CSV na saída padrão\n"
         "  --importar ARQUIVO\n"
         "                 acrescenta ao fim da lista cada linha de um CSV de planilha com\n"
         "                 as colunas nome e valor (separadas por ;, , ou TAB), com ids\n"
         "                 novos: todas as linhas ou nenhuma; os valores são reais\n"
         "                 inteiros, como a planilha os escreve (2.000, R$ 2.000,00,\n"
         "                 -R$ 300, (R$ 300))\n"
         "\n"
         "Desfazer também é uma mudança: a lista de antes dele vira a versão 1, e\n"
         "--desfazer de novo volta a ela.\n"
         "\n"
         "Mais em: " + std::string(descrever_manual()) + "\n";
}

namespace {
// O que a linha de comando pede; nada disso é abrir o menu.
struct Pedido {
  bool ajuda = false, versao = false, versoes = false, desfazer = false;
  std::optional<std::string> restaurar, exportar, importar;
};
}  // namespace

static int recusar_argumento(const std::string& por_que) {
  relatar_erro(por_que + "; veja cofrali --help");
  return 2;
}

namespace {
// Uma opção da linha de comando: liga uma marca do pedido, ou guarda o valor
// que vem depois dela (no argumento seguinte ou depois de "=").
struct OpcaoDaLinha {
  std::string_view nome, curto;
  bool Pedido::*marca;
  std::optional<std::string> Pedido::*valor;
  std::string_view pede;  // o que falta quando o valor não vem
};
}  // namespace

static constexpr OpcaoDaLinha OPCOES_DA_LINHA[] = {
    {"--help", "-h", &Pedido::ajuda, nullptr, {}},
    {"--version", "-V", &Pedido::versao, nullptr, {}},
    {"--versoes", {}, &Pedido::versoes, nullptr, {}},
    {"--desfazer", {}, &Pedido::desfazer, nullptr, {}},
    {"--restaurar", {}, nullptr, &Pedido::restaurar, "o número da versão"},
    {"--exportar", {}, nullptr, &Pedido::exportar, "o nome do arquivo (ou -)"},
    {"--importar", {}, nullptr, &Pedido::importar, "o nome do arquivo"},
};

// Lê a linha de comando como um comando do GNU: "--" termina as opções, e
// o cofrali não recebe nomes de arquivo. Devolve o código de saída (2) se
// algo não serve.
static std::optional<int> ler_argumentos(int argc, char** argv, Pedido* pedido) {
  for (int i = 1; i < argc; ++i) {
    std::string_view argumento = argv[i];
    if (argumento == "--") {
      if (i + 1 < argc) return recusar_argumento("argumento desconhecido: " + citar_texto(argv[i + 1]));
      break;
    }
    const OpcaoDaLinha* achada = nullptr;
    std::optional<std::string_view> depois_do_igual;
    for (const OpcaoDaLinha& opcao : OPCOES_DA_LINHA) {
      if (argumento == opcao.nome || (!opcao.curto.empty() && argumento == opcao.curto)) achada = &opcao;
      else if (opcao.valor && argumento.starts_with(opcao.nome) && argumento.substr(opcao.nome.size()).starts_with('='))
        achada = &opcao, depois_do_igual = argumento.substr(opcao.nome.size() + 1);
      if (achada) break;
    }
    if (!achada)
      return recusar_argumento("argumento desconhecido: " + citar_texto(argumento));
    if (achada->marca) pedido->*achada->marca = true;
    else if (depois_do_igual) pedido->*achada->valor = std::string(*depois_do_igual);
    else if (i + 1 < argc) pedido->*achada->valor = argv[++i];
    else return recusar_argumento(std::string(achada->nome) + " pede " + std::string(achada->pede));
  }
  int acoes = pedido->versoes + pedido->desfazer + pedido->restaurar.has_value() + pedido->exportar.has_value() +
              pedido->importar.has_value();
  if (acoes > 1 && !pedido->ajuda && !pedido->versao)
    return recusar_argumento("--versoes, --desfazer, --restaurar, --exportar e --importar vão um por vez");
  return std::nullopt;
}

// A ajuda ganha da versão, que ganha do resto, como nos comandos do GNU.
std::optional<int> atender_argumentos(int argc, char** argv, const std::string& arquivo) {
  Pedido pedido;
  if (std::optional<int> recusado = ler_argumentos(argc, argv, &pedido)) return recusado;
  if (pedido.ajuda || pedido.versao) {
    escrever(pedido.ajuda ? montar_ajuda() : std::string("cofrali ") + COFRALI_VERSAO + "\n");
    return entregar_saida();
  }
  if (pedido.versoes) return mostrar_versoes(arquivo);
  if (pedido.desfazer) return restaurar(arquivo, "1", true);
  if (pedido.restaurar) return restaurar(arquivo, *pedido.restaurar, false);
  if (pedido.exportar) return exportar(arquivo, *pedido.exportar);
  if (pedido.importar) {
    std::string erro;
    if (importar_investimentos(arquivo, *pedido.importar, &erro)) return entregar_saida();
    relatar_erro(erro);
    return 1;
  }
  return std::nullopt;
}
