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
#include "app_telas_do_dinheiro.h"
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
// As versões guardadas: listar, restaurar, desfazer e refazer

// --versoes: uma tabela, da mais nova para a mais velha, com o número que
// cada versão guarda enquanto fica, o que veio depois dela e, marcada, a que
// a lista de agora é (quando se sabe: depois de desfazer, refazer ou
// restaurar).
static int mostrar_versoes(const std::string& arquivo) {
  HistoriaDoArquivo historia;
  std::string erro;
  if (!listar_versoes_do_arquivo(arquivo, true, &historia, &erro)) {
    relatar_erro(erro);
    return 1;
  }
  const std::vector<VersaoDoArquivo>& versoes = historia.versoes;
  if (versoes.empty()) {
    escrever("nenhuma versão de " + arquivo + " guardada ainda: cada mudança guarda a lista que ela substitui\n");
    return entregar_saida();
  }
  const std::optional<uint64_t> agora =
      historia.caminhada_vale ? std::optional<uint64_t>(historia.caminhada.posicao) : std::nullopt;
  bool marcada = false;
  std::vector<std::array<std::string, 5>> linhas;
  for (const VersaoDoArquivo& versao : versoes) {
    bool e_a_de_agora = agora == versao.versao.ordem;
    marcada = marcada || e_a_de_agora;
    std::string numero = e_a_de_agora ? "*" : "";
    numero += std::to_string(versao.versao.ordem);
    linhas.push_back({std::move(numero),
                      formatar_data(versao.versao.segundos),
                      versao.contada ? std::to_string(versao.investimentos) : "?",
                      versao.contada ? "R$" + formatar_inteiro_128(versao.total) : "?",
                      dizer_no_passado(versao.depois)});
  }
  Tabela tabela =
      comecar_tabela({"versão", "data", "investimentos", "total", "depois"}, {true, false, true, true, false});
  auto celulas = [](const std::array<std::string, 5>& linha) {
    std::array<Celula, 5> celulas;
    for (size_t i = 0; i < linha.size(); ++i) celulas[i] = Celula{linha[i], medir_largura(linha[i])};
    return celulas;
  };
  for (const auto& linha : linhas) medir_linha(&tabela, celulas(linha));
  std::string saida;
  escrever_cabecalho(tabela, &saida);
  for (const auto& linha : linhas) escrever_linha(tabela, celulas(linha), &saida);
  // A última coluna é de texto, e a tabela a completa com espaços: eles não
  // vão para o fim das linhas.
  std::string sem_folga;
  for (char c : saida) {
    if (c == '\n')
      while (!sem_folga.empty() && sem_folga.back() == ' ') sem_folga.pop_back();
    sem_folga += c;
  }
  saida = std::move(sem_folga);
  if (marcada) saida += "* a lista de agora é esta versão\n";
  const Versao& mais_velha = versoes.back().versao;
  saida += "a história vai até " + formatar_data(mais_velha.segundos) + " (a versão " +
           std::to_string(mais_velha.ordem) + "): ficam as " + std::to_string(VERSOES_GUARDADAS) +
           " mais novas, a mais nova de cada um dos últimos " + std::to_string(DIAS_GUARDADOS) +
           " dias e a de cada um dos últimos " + std::to_string(MESES_GUARDADOS) + " meses\n";
  escrever(saida);
  for (const VersaoDoArquivo& versao : versoes)
    if (!versao.erro.empty()) escrever_aviso(versao.erro + "; esta versão não pode ser restaurada");
  return entregar_saida();
}

// Os números das versões que existem, para quem pediu um que não existe:
// "as versões vão de 3 a 9", ou, com buracos, "as versões guardadas são 1,
// 5 e 9".
static std::string dizer_numeros(const std::vector<VersaoDoArquivo>& versoes) {
  const uint64_t mais_nova = versoes.front().versao.ordem, mais_velha = versoes.back().versao.ordem;
  if (mais_nova - mais_velha + 1 == versoes.size())
    return "as versões vão de " + std::to_string(mais_velha) + " a " + std::to_string(mais_nova);
  std::string lista;
  for (size_t i = versoes.size(); i-- > 0;)
    lista += std::to_string(versoes[i].versao.ordem) + (i == 0 ? "" : i == 1 ? " e " : ", ");
  return "as versões guardadas são " + lista;
}

// A versão escolhida volta a ser a lista, numa gravação como as outras, que
// guarda a lista de agora como a versão mais nova: nada se perde. A mensagem
// diz antes de que mudança a lista estava assim, se a nota da versão sabe.
static int restaurar_versao(const std::string& arquivo, const VersaoDoArquivo& escolhida, Restaurar restaurar) {
  std::string erro;
  if (!escolhida.erro.empty()) {
    relatar_erro(escolhida.erro + "; a versão não foi restaurada, nada foi alterado");
    return 1;
  }
  restaurar.versao = escolhida.versao.nome;
  restaurar.ordem = escolhida.versao.ordem;
  Feito feito;
  if (gravar_mudanca(arquivo, restaurar, &feito, &erro) != Gravacao::gravada) {
    relatar_erro(erro);
    return 1;
  }
  const std::string numero = std::to_string(escolhida.versao.ordem), data = formatar_data(escolhida.versao.segundos);
  const std::string antes_de = dizer_no_infinitivo(escolhida.depois);
  escrever((antes_de.empty() ? "a lista voltou à versão " + numero + ", de " + data
                             : "a lista voltou a como estava antes de " + antes_de + " (versão " + numero + ", " +
                                   data + ")") +
           ": " + contar_investimentos(feito.quantos) + ", total R$" + formatar_inteiro_128(feito.total) + "\n");
  return entregar_saida();
}

// As versões, ou o erro dito e o código de saída.
static std::optional<int> obter_historia(const std::string& arquivo, HistoriaDoArquivo* historia) {
  std::string erro;
  if (listar_versoes_do_arquivo(arquivo, false, historia, &erro)) return std::nullopt;
  relatar_erro(erro + "; nada foi alterado");
  return 1;
}

// --restaurar N: N é o número da versão em --versoes.
static int restaurar(const std::string& arquivo, std::string_view pedida) {
  HistoriaDoArquivo historia;
  if (std::optional<int> falhou = obter_historia(arquivo, &historia)) return *falhou;
  if (historia.versoes.empty()) {
    relatar_erro("não há versão guardada de " + arquivo + "; nada foi alterado");
    return 2;
  }
  int64_t numero = 0;
  const VersaoDoArquivo* escolhida = nullptr;
  if (converter_inteiro(pedida, &numero) == Conversao::ok && numero >= 1)
    for (const VersaoDoArquivo& versao : historia.versoes)
      if (versao.versao.ordem == static_cast<uint64_t>(numero)) escolhida = &versao;
  if (escolhida == nullptr) {
    relatar_erro("--restaurar: " + resumir_digitado(pedida) + " não é uma versão guardada; " +
                 dizer_numeros(historia.versoes) + " (cofrali --versoes)");
    return 2;
  }
  return restaurar_versao(arquivo, *escolhida, Restaurar{});
}

// --desfazer: um passo para trás na caminhada. Com a caminhada valendo (nada
// mudou a lista desde o último passo), a versão anterior à de agora; senão
// ela começa de novo, da mais nova, a lista de antes da última mudança.
static int desfazer(const std::string& arquivo) {
  HistoriaDoArquivo historia;
  if (std::optional<int> falhou = obter_historia(arquivo, &historia)) return *falhou;
  if (historia.versoes.empty()) {
    relatar_erro("não há versão guardada de " + arquivo + " para desfazer; nada foi alterado");
    return 1;
  }
  const Caminhada& caminhada = historia.caminhada;
  Restaurar restaurar;
  restaurar.passo = Restaurar::Passo::desfazer;
  if (!historia.caminhada_vale || !caminhada.anda) {
    if (historia.com_caminhada && caminhada.anda && !historia.caminhada_vale)
      escrever_aviso("a lista mudou desde o último --desfazer: a caminhada recomeça da versão mais nova");
    return restaurar_versao(arquivo, historia.versoes.front(), restaurar);
  }
  restaurar.topo = caminhada.topo;
  for (const VersaoDoArquivo& versao : historia.versoes)  // a primeira abaixo é a de maior ordem
    if (versao.versao.ordem < caminhada.posicao) return restaurar_versao(arquivo, versao, restaurar);
  relatar_erro("não há o que desfazer: a lista já é a versão mais velha guardada (" +
               std::to_string(caminhada.posicao) + "); nada foi alterado");
  return 1;
}

// --refazer: um passo para a frente, de volta ao topo da caminhada; só
// depois de --desfazer, sem outra mudança no meio.
static int refazer(const std::string& arquivo) {
  HistoriaDoArquivo historia;
  if (std::optional<int> falhou = obter_historia(arquivo, &historia)) return *falhou;
  const Caminhada& caminhada = historia.caminhada;
  if (historia.caminhada_vale && caminhada.anda) {
    Restaurar restaurar;
    restaurar.passo = Restaurar::Passo::refazer;
    restaurar.topo = caminhada.topo;
    for (size_t i = historia.versoes.size(); i-- > 0;) {  // a primeira acima é a de menor ordem
      const VersaoDoArquivo& versao = historia.versoes[i];
      if (versao.versao.ordem > caminhada.posicao && versao.versao.ordem <= caminhada.topo)
        return restaurar_versao(arquivo, versao, restaurar);
    }
    relatar_erro("não há o que refazer: a lista já está como antes do primeiro --desfazer; nada foi alterado");
    return 1;
  }
  relatar_erro("não há o que refazer: --refazer anda para a frente depois de --desfazer, sem outra mudança no "
               "meio; nada foi alterado");
  return 1;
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
// Onde o dinheiro está

// --resumo e --historico: a tela, ou o erro de leitura dito.
static int mostrar_tela(bool (*mostrar)(const std::string& arquivo, std::string* erro), const std::string& arquivo) {
  std::string erro;
  if (mostrar(arquivo, &erro)) return entregar_saida();
  relatar_erro(erro);
  return 1;
}

// ===========================================================================
// A ajuda e as opções

static std::string montar_ajuda() {
  return "Uso: cofrali [--help | --version | --resumo | --historico | --versoes |\n"
         "               --desfazer | --refazer | --restaurar N | --exportar ARQUIVO |\n"
         "               --importar ARQUIVO]\n"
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
         "  --resumo       mostra o total e a parte de cada investimento nele, do maior\n"
         "                 para o menor, com uma barra (os 15 maiores; os outros numa\n"
         "                 linha; os negativos à parte)\n"
         "  --historico    mostra o total e o número de investimentos de cada versão\n"
         "                 guardada, da mais velha para a lista de agora\n"
         "  --versoes      lista as versões guardadas da lista, cada uma com o seu\n"
         "                 número e o que a mudança seguinte fez\n"
         "  --desfazer     volta a lista a como estava antes da última mudança; de novo,\n"
         "                 um passo mais para trás\n"
         "  --refazer      anda um passo para a frente depois de --desfazer\n"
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
         "Cada mudança guarda a lista que ela substitui como uma versão nova, com um\n"
         "número que não muda. --desfazer seguidos andam para trás, e --refazer para a\n"
         "frente, até onde se estava; outra mudança no meio (o menu, --importar,\n"
         "--restaurar) termina a caminhada, e o próximo --desfazer recomeça da mais\n"
         "nova. Nada se perde: desfazer também guarda a lista que substitui. Ficam as\n"
         "20 versões mais novas, a mais nova de cada um dos últimos 31 dias e a de cada\n"
         "um dos últimos 24 meses, até 64 MiB (ou 10 vezes o arquivo, se ele é maior).\n"
         "\n"
         "Mais em: " + std::string(descrever_manual()) + "\n";
}

namespace {
// O que a linha de comando pede; nada disso é abrir o menu.
struct Pedido {
  bool ajuda = false, versao = false, versoes = false, desfazer = false, refazer = false;
  bool resumo = false, historico = false;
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
    {"--resumo", {}, &Pedido::resumo, nullptr, {}},
    {"--historico", {}, &Pedido::historico, nullptr, {}},
    {"--versoes", {}, &Pedido::versoes, nullptr, {}},
    {"--desfazer", {}, &Pedido::desfazer, nullptr, {}},
    {"--refazer", {}, &Pedido::refazer, nullptr, {}},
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
  int acoes = pedido->resumo + pedido->historico + pedido->versoes + pedido->desfazer + pedido->refazer +
              pedido->restaurar.has_value() + pedido->exportar.has_value() + pedido->importar.has_value();
  if (acoes > 1 && !pedido->ajuda && !pedido->versao)
    return recusar_argumento(
        "--resumo, --historico, --versoes, --desfazer, --refazer, --restaurar, --exportar e --importar vão um por vez");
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
  if (pedido.resumo) return mostrar_tela(mostrar_resumo, arquivo);
  if (pedido.historico) return mostrar_tela(mostrar_historico, arquivo);
  if (pedido.versoes) return mostrar_versoes(arquivo);
  if (pedido.desfazer) return desfazer(arquivo);
  if (pedido.refazer) return refazer(arquivo);
  if (pedido.restaurar) return restaurar(arquivo, *pedido.restaurar);
  if (pedido.exportar) return exportar(arquivo, *pedido.exportar);
  if (pedido.importar) {
    std::string erro;
    if (importar_investimentos(arquivo, *pedido.importar, &erro)) return entregar_saida();
    relatar_erro(erro);
    return 1;
  }
  return std::nullopt;
}
