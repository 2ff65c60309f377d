// COFRALI: as versões guardadas do arquivo de dados, para desfazer.
#include "app_versoes.h"

#include "app_json.h"
#include "app_texto.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <ctime>

std::string nomear_diretorio_de_versoes(const std::string& nome) { return "." + nome + ".versoes"; }

// "0000000042-1765726330.json": dez algarismos de ordem, para que a ordem
// dos nomes seja a das versões, e os segundos do conteúdo.
static std::string nomear_versao(uint64_t ordem, int64_t segundos) {
  char nome[64];
  std::snprintf(nome, sizeof nome, "%010llu-%lld.json", static_cast<unsigned long long>(ordem),
                static_cast<long long>(segundos));
  return nome;
}

// Um nome que não é desta forma (um arquivo posto ali à mão, um temporário)
// não é uma versão.
static bool ler_nome_de_versao(const std::string& nome, Versao* versao) {
  if (nome.size() < 17 || nome[10] != '-' || !nome.ends_with(".json")) return false;
  const char* fim_da_ordem = nome.data() + 10;
  const char* fim_dos_segundos = nome.data() + nome.size() - 5;
  auto ordem = std::from_chars(nome.data(), fim_da_ordem, versao->ordem);
  auto segundos = std::from_chars(fim_da_ordem + 1, fim_dos_segundos, versao->segundos);
  if (ordem.ptr != fim_da_ordem || segundos.ptr != fim_dos_segundos || nome != nomear_versao(versao->ordem, versao->segundos))
    return false;
  versao->nome = nome;
  return true;
}

std::vector<Versao> listar_versoes(const Diretorio& versoes) {
  std::vector<Versao> achadas;
  for (const std::string& nome : sistema().listar_nomes(versoes, "")) {
    Versao versao;
    if (ler_nome_de_versao(nome, &versao)) achadas.push_back(versao);
  }
  std::sort(achadas.begin(), achadas.end(), [](const Versao& a, const Versao& b) { return a.ordem > b.ordem; });
  return achadas;
}

std::string formatar_data(int64_t segundos) {
  std::time_t quando = static_cast<std::time_t>(segundos);
  const std::tm* local = std::localtime(&quando);
  char texto[32];
  if (local == nullptr || std::strftime(texto, sizeof texto, "%d/%m/%Y %H:%M:%S", local) == 0) return "?";
  return texto;
}

// A cópia, onde um link físico não é possível (outro sistema de arquivos,
// um que não os tem): o conteúdo de `original` num temporário do diretório
// das versões, com o dono e o modo do original, levado ao disco e só então
// com o nome de versão; uma cópia pela metade nunca tem nome de versão.
// Sem original, a lista vazia.
static Erro copiar_para_versao(int original, const Identidade& lida, const Diretorio& versoes,
                               const std::string& nome_da_versao) {
  const std::string temporario = "cofrali-" + std::to_string(processo_atual()) + ".tmp";
  Descritor copia;
  if (Erro falha = sistema().criar_exclusivo(versoes, temporario, false, &copia)) return falha;
  Erro falha;
  if (original < 0)
    falha = sistema().escrever_tudo(copia.numero, codificar_investimentos({}));
  else
    falha = copiar_aos_pedacos(
        original, [&](std::string_view pedaco) { return sistema().escrever_tudo(copia.numero, pedaco); });
  std::string ignorado;  // o que não se mantém do dono já é dito pela gravação do arquivo
  if (!falha) falha = sistema().dar_dono_e_modo(copia.numero, original, lida, &ignorado);
  if (!falha) falha = sistema().levar_ao_disco(copia.numero);
  copia.fechar_agora();
  if (!falha) {
    Troca troca = sistema().trocar_arquivo(versoes, temporario, nome_da_versao, false, [] { return true; });
    if (troca.fim == Troca::mudou_por_fora) falha = Erro{EEXIST, {}};
    else if (troca.fim == Troca::falhou) falha = std::move(troca.erro);
  }
  // Um temporário que não pode ser apagado aqui sai na próxima limpeza.
  if (falha) (void)sistema().apagar(versoes, temporario);
  return falha;
}

bool guardar_versao(const Diretorio& diretorio, const std::string& nome, int original, VersaoGuardada* guardada,
                    std::string* erro) {
  const std::string nome_do_diretorio = nomear_diretorio_de_versoes(nome);
  auto falhar = [&](const Erro& falha) {
    *erro = "a versão anterior não pôde ser guardada em " + citar_caminho(diretorio.prefixo + nome_do_diretorio) +
            ": " + descrever(falha);
    return false;
  };
  Identidade lida;
  if (Erro falha = original >= 0 ? sistema().identificar_aberto(original, &lida) : Erro{}) return falhar(falha);
  if (Erro falha = sistema().abrir_subdiretorio(diretorio, nome_do_diretorio, true, &guardada->versoes))
    return falhar(falha);
  std::vector<Versao> versoes = listar_versoes(guardada->versoes);
  // Uma gravação morta entre guardar a versão e trocar o arquivo deixou o
  // arquivo atual como a versão mais nova: ela já está guardada.
  Identidade mais_nova;
  if (lida.existe && !versoes.empty() &&
      !sistema().identificar_no_diretorio(guardada->versoes, versoes.front().nome, &mais_nova) && mais_nova.existe &&
      mesmo_arquivo(mais_nova, lida)) {
    guardada->ligada = true;
    return true;
  }
  uint64_t ordem = versoes.empty() ? 1 : versoes.front().ordem + 1;
  int64_t segundos = lida.existe ? segundos_da_modificacao(lida) : static_cast<int64_t>(std::time(nullptr));
  const std::string nome_da_versao = nomear_versao(ordem, segundos);
  guardada->ligada = lida.existe && !sistema().ligar_arquivo(diretorio, nome, guardada->versoes, nome_da_versao);
  if (!guardada->ligada)
    if (Erro falha = copiar_para_versao(original, lida, guardada->versoes, nome_da_versao)) return falhar(falha);
  // Uma versão que pode sumir numa queda de energia não conta como guardada.
  if (Erro falha = sistema().sincronizar_diretorio(guardada->versoes)) {
    (void)sistema().apagar(guardada->versoes, nome_da_versao);
    guardada->ligada = false;
    return falhar(falha);
  }
  guardada->nome = nome_da_versao;
  return true;
}

void podar_versoes(const Diretorio& versoes) {
  std::vector<Versao> todas = listar_versoes(versoes);
  // Uma que não sai agora sai na próxima poda.
  for (size_t i = VERSOES_GUARDADAS; i < todas.size(); ++i) (void)sistema().apagar(versoes, todas[i].nome);
}
