// COFRALI: as versões guardadas do arquivo de dados, para desfazer.
#include "app_versoes.h"

#include "app_escritor.h"
#include "app_json.h"
#include "app_texto.h"
#include "app_versoes_notas.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <ctime>

std::string nomear_diretorio_de_versoes(const std::string& nome) { return "." + nome + ".versoes"; }

bool eh_diretorio_de_versoes(std::string_view diretorio) {
  std::string caminho(diretorio);
  // Sem as barras do fim: o que fica depois da última é o nome dele.
  while (!caminho.empty() && diretorio_de(caminho).size() == caminho.size()) caminho.pop_back();
  const std::string_view nome = std::string_view(caminho).substr(diretorio_de(caminho).size());
  constexpr std::string_view FIM = ".versoes";
  return nome.size() > FIM.size() + 1 && nome.front() == '.' && nome.ends_with(FIM);
}

// "0000000042-1765726330.json": dez algarismos de ordem, para que a ordem
// dos nomes seja a das versões, e os segundos do conteúdo.
static std::string nomear_versao(uint64_t ordem, int64_t segundos) {
  char nome[64];
  std::snprintf(nome, sizeof nome, "%010llu-%lld.json", static_cast<unsigned long long>(ordem),
                static_cast<long long>(segundos));
  return nome;
}

// Um nome que não é desta forma (um arquivo posto ali à mão, um temporário)
// não é uma versão. A ordem tem ao menos dez algarismos, e quantos mais
// precisar: um nome de versão que passou de 9999999999 continua sendo lido e
// vindo na ordem certa.
static bool ler_nome_de_versao(const std::string& nome, Versao* versao) {
  size_t traco = nome.find('-');
  if (traco == std::string::npos || traco < 10 || !nome.ends_with(".json") || nome.size() < traco + 7) return false;
  const char* fim_da_ordem = nome.data() + traco;
  const char* fim_dos_segundos = nome.data() + nome.size() - 5;
  auto ordem = std::from_chars(nome.data(), fim_da_ordem, versao->ordem);
  auto segundos = std::from_chars(fim_da_ordem + 1, fim_dos_segundos, versao->segundos);
  if (ordem.ec != std::errc() || ordem.ptr != fim_da_ordem || segundos.ec != std::errc() ||
      segundos.ptr != fim_dos_segundos || nome != nomear_versao(versao->ordem, versao->segundos))
    return false;
  versao->nome = nome;
  return true;
}

// Todos os nomes de versão do diretório, sem conferir quem são.
static std::vector<Versao> achar_nomes_de_versao(const Diretorio& versoes) {
  std::vector<Versao> achadas;
  for (const std::string& nome : sistema().listar_nomes(versoes, "")) {
    Versao versao;
    if (ler_nome_de_versao(nome, &versao)) achadas.push_back(std::move(versao));
  }
  return achadas;
}

static bool dono_de_confianca(unsigned dono, const Identidade& arquivo) {
  return dono == sistema().usuario_atual() || (arquivo.existe && dono == arquivo.dono);
}

static std::string explicar_dono(unsigned dono) {
  return "é do usuário " + nomear_usuario(dono) +
         ", que não é o dono do arquivo de dados nem quem roda o programa, e pode ter posto ali o que quisesse";
}

Erro conferir_dono_da_versao(const Identidade& versao, const Identidade& arquivo) {
  if (dono_de_confianca(versao.dono, arquivo)) return {};
  return Erro{EPERM, "a versão " + explicar_dono(versao.dono)};
}

Erro abrir_versoes(const Diretorio& diretorio, const std::string& nome, const Identidade& arquivo, bool criar,
                   Diretorio* versoes, bool* criado) {
  const std::string nome_do_diretorio = nomear_diretorio_de_versoes(nome);
  *criado = false;
  Erro falha = sistema().abrir_subdiretorio(diretorio, nome_do_diretorio, false, versoes);
  if (falha.numero == ENOENT && criar) {
    fechar_diretorio(versoes);
    falha = sistema().abrir_subdiretorio(diretorio, nome_do_diretorio, true, versoes);
    *criado = !falha;
  }
  // Aberto sem seguir links, um link no lugar dá ELOOP ou ENOTDIR.
  if (falha.numero == ELOOP || falha.numero == ENOTDIR) {
    Identidade no_lugar;
    bool link = !sistema().identificar_no_diretorio(diretorio, nome_do_diretorio, &no_lugar) &&
                no_lugar.tipo == Tipo::link;
    falha.explicacao = link ? "é um link simbólico, e as versões só ficam num diretório de verdade"
                            : "não é um diretório";
  }
  Identidade identidade;
  if (!falha) falha = sistema().identificar_diretorio(*versoes, &identidade);
  if (!falha && !dono_de_confianca(identidade.dono, arquivo)) falha = Erro{EPERM, explicar_dono(identidade.dono)};
  if (!falha && (identidade.modo & 022) != 0) {
    char modo[8];
    std::snprintf(modo, sizeof modo, "%04o", identidade.modo & 07777);
    falha = Erro{EPERM, std::string("pode ser mudado por outros usuários (modo ") + modo +
                            "), que podem ter posto ali o que quisessem; só o dono deve poder escrever nele"};
  }
  if (falha) fechar_diretorio(versoes);
  return falha;
}

// As de confiança entre as achadas, da mais nova para a mais velha.
static std::vector<Versao> so_as_de_confianca(const Diretorio& versoes, std::vector<Versao> achadas,
                                              const Identidade& arquivo, std::vector<std::string>* recusadas) {
  std::vector<Versao> aceitas;
  for (Versao& versao : achadas) {
    Identidade identidade;
    std::string motivo;
    if (Erro falha = sistema().identificar_no_diretorio(versoes, versao.nome, &identidade)) motivo = descrever(falha);
    else if (!identidade.existe) continue;  // saiu no meio-tempo
    else if (identidade.tipo == Tipo::link) motivo = "é um link simbólico, e não uma versão guardada";
    else if (identidade.tipo != Tipo::comum) motivo = "não é um arquivo comum";
    else if (!dono_de_confianca(identidade.dono, arquivo)) motivo = explicar_dono(identidade.dono);
    versao.tamanho = identidade.tamanho;
    if (motivo.empty()) aceitas.push_back(std::move(versao));
    else if (recusadas != nullptr) recusadas->push_back(citar_caminho(versoes.prefixo + versao.nome) + " " + motivo);
  }
  std::sort(aceitas.begin(), aceitas.end(), [](const Versao& a, const Versao& b) { return a.ordem > b.ordem; });
  return aceitas;
}

std::vector<Versao> listar_versoes(const Diretorio& versoes, const Identidade& arquivo,
                                   std::vector<std::string>* recusadas) {
  return so_as_de_confianca(versoes, achar_nomes_de_versao(versoes), arquivo, recusadas);
}

std::string formatar_data(int64_t segundos) {
  std::time_t quando = static_cast<std::time_t>(segundos);
  const std::tm* local = std::localtime(&quando);
  char texto[32];
  if (local == nullptr || std::strftime(texto, sizeof texto, "%d/%m/%Y %H:%M:%S", local) == 0) return "?";
  return texto;
}

// A cópia, onde um link físico não é possível (outro sistema de arquivos,
// um que não os tem): o conteúdo de `original` escrito como qualquer
// arquivo do programa (app_escritor.h), com o dono e o modo do original, e
// só pronto ganha o nome de versão; uma cópia pela metade nunca tem nome de
// versão. Sem original, a lista vazia.
static Erro copiar_para_versao(int original, const Identidade& lida, const Diretorio& versoes,
                               const std::string& nome_da_versao) {
  ArquivoNovo copia;
  if (Erro falha = criar_arquivo_novo(versoes, false, &copia)) return falha;
  if (original < 0)
    escrever_no_arquivo_novo(&copia, codificar_investimentos({}));
  else
    copiar_para_arquivo_novo(&copia, original);
  std::string ignorado;  // o que não se mantém do dono já é dito pela gravação do arquivo
  Erro falha = terminar_arquivo_novo(&copia, original, lida, &ignorado);
  if (!falha) {
    Troca troca = trocar_pelo_arquivo_novo(&copia, nome_da_versao, false, [] { return true; });
    if (troca.fim == Troca::mudou_por_fora) falha = Erro{EEXIST, {}};
    else if (troca.fim == Troca::falhou) falha = std::move(troca.erro);
  }
  // Um temporário que não pode ser apagado aqui sai na próxima limpeza.
  if (falha) (void)descartar_arquivo_novo(&copia);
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
  guardada->antes = lida;
  if (Erro falha = abrir_versoes(diretorio, nome, lida, true, &guardada->versoes, &guardada->diretorio_criado))
    return falhar(falha);
  std::vector<Versao> achadas = achar_nomes_de_versao(guardada->versoes);
  // A nova vem depois de todas, até das que não são de confiança: o nome
  // dela nunca é um que já está ocupado.
  uint64_t maior = 0;
  for (const Versao& versao : achadas) maior = std::max(maior, versao.ordem);
  if (maior == UINT64_MAX)
    return falhar(Erro{EOVERFLOW, "os números de versão se esgotaram (há uma versão com o maior número possível)"});
  std::vector<Versao> versoes = so_as_de_confianca(guardada->versoes, std::move(achadas), lida, nullptr);
  // Uma gravação morta entre guardar a versão e trocar o arquivo deixou o
  // arquivo atual como a versão mais nova: ela já está guardada.
  Identidade mais_nova;
  if (lida.existe && !versoes.empty() &&
      !sistema().identificar_no_diretorio(guardada->versoes, versoes.front().nome, &mais_nova) && mais_nova.existe &&
      mesmo_arquivo(mais_nova, lida)) {
    guardada->ligada = true;
    guardada->atual = versoes.front().nome;
    guardada->ordem = versoes.front().ordem;
    return true;
  }
  uint64_t ordem = maior + 1;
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
  guardada->atual = nome_da_versao;
  guardada->ordem = ordem;
  return true;
}

// O dia e o mês de uma data, na hora local, como números que se comparam:
// 20270102 e 2027 * 12 + 0.
static void achar_dia_e_mes(int64_t segundos, int64_t* dia, int64_t* mes) {
  std::time_t quando = static_cast<std::time_t>(segundos);
  const std::tm* local = std::localtime(&quando);
  if (local == nullptr) {
    *dia = *mes = -1;
    return;
  }
  *dia = (local->tm_year + 1900) * 10000 + (local->tm_mon + 1) * 100 + local->tm_mday;
  *mes = (local->tm_year + 1900) * 12 + local->tm_mon;
}

std::vector<bool> escolher_as_que_ficam(const std::vector<Versao>& versoes, int64_t agora, int64_t limite,
                                        uint64_t protegida_de, uint64_t protegida_ate) {
  std::vector<bool> ficam(versoes.size(), false);
  // Os dias e os meses que contam: de hoje para trás (um dia a cada 24 horas
  // desde o meio-dia de hoje, para que a hora de verão não pule um).
  int64_t hoje, este_mes;
  achar_dia_e_mes(agora, &hoje, &este_mes);
  std::vector<int64_t> dias;
  std::tm meio_dia{};
  std::time_t quando = static_cast<std::time_t>(agora);
  if (const std::tm* local = std::localtime(&quando)) meio_dia = *local;
  meio_dia.tm_hour = 12;
  meio_dia.tm_min = meio_dia.tm_sec = 0;
  meio_dia.tm_isdst = -1;
  const int64_t base = static_cast<int64_t>(std::mktime(&meio_dia));
  for (int i = 0; i < DIAS_GUARDADOS; ++i) {
    int64_t dia, mes;
    achar_dia_e_mes(base - int64_t{i} * 86400, &dia, &mes);
    dias.push_back(dia);
  }
  std::vector<int64_t> dias_vistos, meses_vistos;
  for (size_t i = 0; i < versoes.size(); ++i) {
    int64_t dia, mes;
    achar_dia_e_mes(versoes[i].segundos, &dia, &mes);
    bool do_dia = std::find(dias.begin(), dias.end(), dia) != dias.end() &&
                  std::find(dias_vistos.begin(), dias_vistos.end(), dia) == dias_vistos.end();
    bool do_mes = mes > este_mes - MESES_GUARDADOS && mes <= este_mes &&
                  std::find(meses_vistos.begin(), meses_vistos.end(), mes) == meses_vistos.end();
    // Da mais nova para a mais velha: a primeira de um dia é a mais nova dele.
    if (do_dia) dias_vistos.push_back(dia);
    if (do_mes) meses_vistos.push_back(mes);
    ficam[i] = i < VERSOES_GUARDADAS || do_dia || do_mes;
  }
  int64_t ocupado = 0;
  for (size_t i = 0; i < versoes.size(); ++i)
    if (ficam[i]) ocupado += versoes[i].tamanho;
  for (size_t i = versoes.size(); i-- > 1 && ocupado > limite;) {
    bool protegida = versoes[i].ordem >= protegida_de && versoes[i].ordem <= protegida_ate;
    if (!ficam[i] || protegida) continue;
    ficam[i] = false;
    ocupado -= versoes[i].tamanho;
  }
  return ficam;
}

void podar_versoes(const Diretorio& versoes, const Identidade& arquivo, int64_t tamanho, uint64_t protegida_de,
                   uint64_t protegida_ate) {
  std::vector<Versao> todas = listar_versoes(versoes, arquivo);
  const int64_t limite = std::max(BYTES_GUARDADOS, tamanho > INT64_MAX / VEZES_O_ARQUIVO ? INT64_MAX
                                                                                         : tamanho * VEZES_O_ARQUIVO);
  std::vector<bool> ficam = escolher_as_que_ficam(todas, static_cast<int64_t>(std::time(nullptr)), limite,
                                                  protegida_de, protegida_ate);
  // Uma que não sai agora sai na próxima poda; a nota sai depois da versão,
  // e uma nota sem versão não é lida por ninguém.
  for (size_t i = 0; i < todas.size(); ++i) {
    if (ficam[i]) continue;
    (void)sistema().apagar(versoes, todas[i].nome);
    (void)sistema().apagar(versoes, nomear_nota(todas[i].nome));
  }
}

void desfazer_versao_guardada(const Diretorio& diretorio, const std::string& nome, VersaoGuardada* guardada) {
  // Uma versão que fica é só uma versão a mais, igual ao arquivo. A nota só
  // é gravada depois da troca, mas uma que sobrou com o nome sai junto.
  if (!guardada->nome.empty()) {
    (void)sistema().apagar(guardada->versoes, guardada->nome);
    (void)sistema().apagar(guardada->versoes, nomear_nota(guardada->nome));
  }
  guardada->nome.clear();
  fechar_diretorio(&guardada->versoes);
  // Só se ficou vazio: uma versão que não saiu continua onde estava.
  if (guardada->diretorio_criado) (void)sistema().apagar_diretorio(diretorio, nomear_diretorio_de_versoes(nome));
  guardada->diretorio_criado = false;
}
