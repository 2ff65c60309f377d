// COFRALI: as telas que mostram a lista, a inicial e a listagem.
//
// As duas leem o arquivo pela leitura em partes (app_partes.h): cada uma diz
// o que uma parte junta de um pedaço do arquivo e como isso passa adiante, na
// vez do pedaço; num arquivo pequeno, tudo vai na ordem pelo mesmo caminho. A
// tabela sai aos pedaços de 64 KiB: uma listagem de um milhão de linhas nunca
// existe inteira na memória, só uma linha.
#include "app_telas.h"

#include "app_arquivo.h"
#include "app_sistema.h"
#include "app_tabela.h"
#include "app_texto.h"
#include "utilidades.h"

#include <array>
#include <vector>

// A linha verde com a soma dos valores.
static void exibir_investimento_total(__int128 total) {
  verde("O total investido até o momento foi de: R$" + formatar_inteiro_128(total));
}

// Leva à saída o que se acumulou, quando já é bastante. Chamada depois de
// cada linha: uma linha larga (a coluna de um nome de megabytes) sai assim
// que é montada, e a tabela nunca fica inteira na memória, só uma linha.
static void entregar_se_grande(std::string* saida) {
  if (saida->size() < (1 << 16)) return;
  escrever(*saida);
  // A memória de uma linha de megabytes volta logo: guardada, ela se somaria
  // à da próxima coisa grande (o nome escapado da linha seguinte).
  if (saida->capacity() > (1 << 20)) std::string().swap(*saida);
  else saida->clear();
}

// Uma coluna de nomes a partir desta largura não cabe inteira numa linha:
// cada linha vai para a saída aos pedaços.
constexpr size_t COLUNA_ENORME = size_t{1} << 20;

// A linha de um investimento, entregue se for grande. Com a coluna de um nome
// enorme, cada linha é entregue aos pedaços: mostrá-lo pede só a memória de
// lê-lo.
void escrever_investimento(const Tabela& tabela, const Investimento& investimento, std::string* rascunho,
                           std::string* saida) {
  if (tabela.larguras[1] < COLUNA_ENORME) {
    escrever_linha_de_investimento(tabela, investimento, rascunho, saida);
    entregar_se_grande(saida);
    return;
  }
  auto entregar = [saida] { entregar_se_grande(saida); };
  escrever_linha_de_investimento_aos_pedacos(tabela, investimento, saida, entregar);
  entregar();
}

// Os títulos e os traços, aos pedaços se a coluna de um nome é enorme.
void escrever_cabecalho_aos_poucos(const Tabela& tabela, std::string* saida) {
  auto entregar = [saida] { entregar_se_grande(saida); };
  escrever_titulos(tabela, saida, entregar);
  entregar();
  escrever_tracos(tabela, saida, entregar);
  entregar();
}

// ===========================================================================
// A tela inicial

// O total e a tabela dos cinco primeiros saem de uma leitura só: lidas uma
// logo depois da outra, sem nada entre elas, mostrariam o mesmo que esta
// mostra se ninguém mudasse o arquivo naquele instante, e um arquivo grande
// custa uma passada em vez de duas. Cada parte soma o total do seu pedaço e
// guarda os cinco primeiros dele, que passam adiante na ordem do arquivo.
namespace {
struct Inicio {
  __int128 total = 0;  // 128 bits: a soma de valores de 64 bits não dá a volta
  std::vector<Investimento> primeiros;
};
}  // namespace

static void somar_ao_inicio(Inicio& inicio, Investimento& investimento) {
  inicio.total += investimento.valor;
  if (inicio.primeiros.size() < 5) inicio.primeiros.push_back(std::move(investimento));
}

bool exibir_inicio(const std::string& arquivo, std::string* erro) {
  Inicio inicio;
  PassadaEmPartes passada = dividir_em_partes(
      &inicio, [](Inicio& parte, Investimento& investimento) { somar_ao_inicio(parte, investimento); },
      [&inicio](Inicio& parte) {
        inicio.total += parte.total;
        for (Investimento& investimento : parte.primeiros)
          if (inicio.primeiros.size() < 5) inicio.primeiros.push_back(std::move(investimento));
        parte = {};
      });
  passada.leitura.nomes_por_pedaco = 5;  // dos outros basta o valor
  if (!percorrer_investimentos_em_partes(arquivo, {&passada.leitura}, erro)) return false;
  exibir_investimento_total(inicio.total);
  Tabela tabela = comecar_tabela_de_investimentos();
  std::string rascunho;
  for (const Investimento& investimento : inicio.primeiros) medir_investimento(&tabela, investimento, &rascunho);
  std::string saida;
  escrever_cabecalho_aos_poucos(tabela, &saida);
  for (const Investimento& investimento : inicio.primeiros)
    escrever_investimento(tabela, investimento, &rascunho, &saida);
  escrever(saida);
  return true;
}

// Sem uma palavra, quem abre o programa num diretório sem o arquivo pensaria
// que os dados se perderam, ou começaria uma segunda lista no lugar errado.
// Um caminho relativo (o de sempre é um) é dito com o diretório de onde ele
// parte; um absoluto já diz tudo. Num diretório que não existe (o de
// --arquivo), a primeira mudança não poderia criar o arquivo, e o aviso não
// o promete.
void avisar_se_nao_ha_arquivo(const std::string& arquivo) {
  Identidade identidade;
  if (identificar_caminho(arquivo, &identidade) || identidade.existe) return;
  std::string onde;
  if (!eh_caminho_absoluto(arquivo)) {
    const std::string atual = obter_diretorio_atual();
    onde = atual.empty() ? " no diretório atual" : " em " + escapar_nao_imprimiveis(atual);
  }
  std::string destino, diretorio;
  Identidade do_diretorio;
  if (!resolver_links(arquivo, &destino)) diretorio = diretorio_de(destino);
  if (!diretorio.empty() && !identificar_caminho(diretorio, &do_diretorio) && !do_diretorio.existe) {
    escrever_aviso("não há " + escapar_nao_imprimiveis(arquivo) + onde + ", nem o diretório " +
                   escapar_nao_imprimiveis(diretorio) +
                   ": a lista começa vazia, e nenhuma mudança pode ser gravada antes de ele existir");
    return;
  }
  escrever_aviso("não há " + escapar_nao_imprimiveis(arquivo) + onde +
                 ": a lista começa vazia, e o arquivo é criado na primeira mudança");
}

// ===========================================================================
// A listagem

void medir_mais_um(Medidas& medidas, const Investimento& investimento) {
  medidas.algum = true;
  medidas.menor.id = std::min(medidas.menor.id, investimento.id);
  medidas.maior.id = std::max(medidas.maior.id, investimento.id);
  medidas.menor.valor = std::min(medidas.menor.valor, investimento.valor);
  medidas.maior.valor = std::max(medidas.maior.valor, investimento.valor);
  medidas.largura_do_nome = std::max(medidas.largura_do_nome, medir_nome_escapado(investimento.nome, &medidas.rascunho));
}

void juntar_medidas(const Medidas& parte, Medidas* medidas) {
  if (!parte.algum) return;
  for (const Investimento* extremo : {&parte.menor, &parte.maior}) medir_mais_um(*medidas, *extremo);
  medidas->largura_do_nome = std::max(medidas->largura_do_nome, parte.largura_do_nome);
}

void alargar_tabela(Tabela* tabela, const Medidas& medidas, std::string* rascunho) {
  if (!medidas.algum) return;
  for (const Investimento* extremo : {&medidas.menor, &medidas.maior}) medir_investimento(tabela, *extremo, rascunho);
  medir_linha(tabela, std::array<Celula, 3>{Celula{{}, 0}, Celula{{}, medidas.largura_do_nome}, Celula{{}, 0}});
}

// Em partes, cada parte guarda as linhas de um pedaço inteiro até a vez
// dele: só quando as linhas são curtas, para que isso seja pouca memória.
constexpr size_t LINHA_PARA_PARTES = 256;

// O que cada parte escreve: as linhas do pedaço e o nome escapado da linha.
namespace {
struct Linhas {
  std::string texto, rascunho;
};
}  // namespace

// Uma passada pelo arquivo mede as colunas, a seguinte escreve as linhas. Em
// partes, cada parte monta as linhas do seu pedaço, que saem na vez dele; na
// ordem, cada linha vai para a saída, aos pedaços.
bool listar_investimentos(const std::string& arquivo, std::string* erro) {
  Medidas medidas;
  PassadaEmPartes medir = dividir_em_partes(
      &medidas, [](Medidas& parte, Investimento& investimento) { medir_mais_um(parte, investimento); },
      [&medidas](Medidas& parte) {
        juntar_medidas(parte, &medidas);
        parte = {};
      });

  Tabela tabela = comecar_tabela_de_investimentos();
  std::string saida, rascunho;
  PassadaEmPartes escrever_linhas = dividir_em_partes<Linhas>(
      [&tabela](Linhas& parte, Investimento& investimento) {
        escrever_linha_de_investimento(tabela, investimento, &parte.rascunho, &parte.texto);
      },
      [](Linhas& parte) {
        escrever(parte.texto);
        parte.texto.clear();  // a memória fica para o próximo pedaço
      },
      [&](Investimento& investimento) { escrever_investimento(tabela, investimento, &rascunho, &saida); });
  escrever_linhas.leitura.comecar = [&] {
    alargar_tabela(&tabela, medidas, &rascunho);
    escrever_cabecalho_aos_poucos(tabela, &saida);
    escrever(saida);
    saida.clear();
    return tabela.larguras[0] + tabela.larguras[1] + tabela.larguras[2] <= LINHA_PARA_PARTES;
  };
  if (!percorrer_investimentos_em_partes(arquivo, {&medir.leitura, &escrever_linhas.leitura}, erro)) return false;
  escrever(saida);
  return true;
}
