// COFRALI: a leitura do arquivo de dados e das versões guardadas dele.
//
// O que os bytes querem dizer é da forma escrita (ler_registros, app_json):
// aqui só se diz de onde eles vêm, o arquivo aberto.
#include "app_arquivo.h"

#include "app_arquivo_leitura.h"
#include "app_json.h"
#include "app_sistema.h"
#include "app_texto.h"
#include "app_versoes.h"
#include "utilidades.h"

#include <cerrno>
#include <vector>

// Os bytes do arquivo aberto, como a leitura os pede.
// O erro do último pedido ao sistema que falhou fica em *falha, para
// explicar_falha.
static ArquivoParaLer arquivo_aberto(int descritor, Erro* falha) {
  ArquivoParaLer arquivo;
  arquivo.ler = [descritor, falha](char* destino, size_t espaco) -> ptrdiff_t {
    size_t lidos = 0;
    *falha = sistema().ler_pedaco(descritor, destino, espaco, &lidos);
    return *falha ? -1 : static_cast<ptrdiff_t>(lidos);
  };
  arquivo.ler_no_deslocamento = [descritor, falha](char* destino, size_t espaco, int64_t deslocamento) -> ptrdiff_t {
    size_t lidos = 0;
    *falha = sistema().ler_no_deslocamento(descritor, destino, espaco, deslocamento, &lidos);
    return *falha ? -1 : static_cast<ptrdiff_t>(lidos);
  };
  arquivo.voltar_ao_comeco = [descritor, falha] { return !(*falha = sistema().voltar_ao_comeco(descritor)); };
  arquivo.medir = [descritor, falha]() -> int64_t {
    Identidade aberto;
    *falha = sistema().identificar_aberto(descritor, &aberto);
    return *falha ? -1 : aberto.tamanho;
  };
  arquivo.obter_memoria = [falha](size_t tamanho) {
    char* buffer = obter_buffer_de_leitura(tamanho);
    if (buffer == nullptr) *falha = Erro{ENOMEM, {}};
    return buffer;
  };
  arquivo.explicar_falha = [falha] { return descrever(*falha); };
  return arquivo;
}

// Entrega cada investimento do arquivo aberto, do começo.
bool ler_e_entregar(int descritor, const VisitarGravado& visitar, std::string* erro) {
  Erro falha;
  return ler_registros(arquivo_aberto(descritor, &falha), visitar, erro);
}

// O mesmo, em partes (app_partes.h).
bool ler_e_entregar_em_partes(int descritor, const std::vector<const LeituraEmPartes*>& passadas,
                                     std::string* erro) {
  // Uma vista do arquivo para cada parte: cada uma guarda a sua falha.
  Erro falhas[PARTES];
  ArquivoParaLer arquivos[PARTES];
  for (int parte = 0; parte < PARTES; ++parte) arquivos[parte] = arquivo_aberto(descritor, &falhas[parte]);
  return ler_registros_em_partes(arquivos, passadas, erro);
}

// Abre o arquivo dos investimentos para ler; false, com *erro, se ele não
// pode ser aberto. Um arquivo que não existe é a lista vazia: *descritor fica
// fechado, sem erro.
static bool abrir_para_percorrer(const std::string& caminho, Descritor* descritor, std::string* erro) {
  Erro falha = abrir_arquivo_comum(caminho, descritor);
  if (!falha || falha.numero == ENOENT) return true;
  *erro = contexto("lendo", caminho) + descrever(falha);
  return false;
}

bool percorrer_investimentos(const std::string& caminho, const VisitarInvestimento& visitar, std::string* erro) {
  Descritor descritor;
  if (!abrir_para_percorrer(caminho, &descritor, erro)) return false;
  if (!descritor.aberto()) return true;  // ainda não há investimentos
  auto entregar = [&visitar](Investimento& investimento, std::string_view) { visitar(investimento); };
  if (ler_e_entregar(descritor.numero, entregar, erro)) return true;
  *erro = contexto("lendo", caminho) + *erro;
  return false;
}

bool percorrer_investimentos_em_partes(const std::string& caminho,
                                       const std::vector<const LeituraEmPartes*>& passadas, std::string* erro) {
  Descritor descritor;
  if (!abrir_para_percorrer(caminho, &descritor, erro)) return false;
  if (!descritor.aberto()) {
    // Cada passada pela lista vazia só começa e acaba.
    for (const LeituraEmPartes* passada : passadas)
      if (passada->comecar) passada->comecar();
    return true;
  }
  if (ler_e_entregar_em_partes(descritor.numero, passadas, erro)) return true;
  *erro = contexto("lendo", caminho) + *erro;
  return false;
}

// ===========================================================================
// As versões guardadas

bool listar_versoes_do_arquivo(const std::string& caminho, bool ler_sem_nota, HistoriaDoArquivo* historia,
                               std::string* erro) {
  std::string destino;
  Diretorio diretorio, guardadas;
  Identidade arquivo;
  bool criado = false;
  Erro falha = sistema().resolver_links(caminho, &destino);
  if (!falha) falha = sistema().abrir_diretorio(diretorio_de(destino), &diretorio);
  if (!falha) falha = sistema().identificar_no_diretorio(diretorio, nome_de(destino), &arquivo);
  if (!falha) falha = abrir_versoes(diretorio, nome_de(destino), arquivo, false, &guardadas, &criado);
  if (falha) {
    // Nenhuma gravação guardou uma ainda, e o diretório do arquivo (o de
    // --arquivo) pode nem existir.
    if (falha.numero == ENOENT) return true;
    *erro = contexto("lendo as versões de", caminho) + "o diretório " +
            citar_caminho(diretorio.prefixo + nomear_diretorio_de_versoes(nome_de(destino))) + " " + descrever(falha);
    return false;
  }
  historia->com_caminhada = ler_caminhada(guardadas, arquivo, &historia->caminhada);
  historia->caminhada_vale = historia->com_caminhada && caminhada_vale(historia->caminhada, arquivo);
  std::vector<VersaoDoArquivo>* versoes = &historia->versoes;
  std::vector<std::string> recusadas;
  for (const Versao& versao : listar_versoes(guardadas, arquivo, &recusadas)) {
    VersaoDoArquivo lida{versao, guardadas.prefixo + versao.nome, 0, 0, false, {}, {}};
    Nota nota;
    if (ler_nota(guardadas, versao.nome, arquivo, &nota)) {
      lida.depois = nota.depois;
      lida.contada = nota.investimentos.has_value();
      lida.investimentos = nota.investimentos.value_or(0);
      lida.total = nota.total;
    }
    if (lida.contada || !ler_sem_nota) {
      versoes->push_back(std::move(lida));
      continue;
    }
    auto contar = [&lida](Investimento& investimento, std::string_view) {
      ++lida.investimentos;
      lida.total += investimento.valor;
    };
    Descritor aberta;
    Erro falha_da_versao = sistema().abrir_no_diretorio(guardadas, versao.nome, &aberta);
    if (falha_da_versao) lida.erro = descrever(falha_da_versao);
    if (falha_da_versao || !ler_e_entregar(aberta.numero, contar, &lida.erro)) {
      lida.erro = contexto("lendo", lida.caminho) + lida.erro;
      lida.investimentos = 0;
    }
    lida.contada = lida.erro.empty();
    versoes->push_back(std::move(lida));
  }
  for (const std::string& recusada : recusadas)
    escrever_aviso(recusada + "; fica de fora das versões e nunca é restaurada");
  return true;
}

