// COFRALI: o escritor, o único jeito de o programa escrever um arquivo.
#include "app_escritor.h"

#include "app_texto.h"
#include "utilidades.h"

#include <cerrno>

// ===========================================================================
// Os temporários

std::string nomear_temporario(unsigned long processo) { return "cofrali-" + std::to_string(processo) + ".tmp"; }

void limpar_temporarios_abandonados(const Diretorio& diretorio) {
  for (const std::string& nome : sistema().listar_nomes(diretorio, "cofrali-")) {
    if (!nome.ends_with(".tmp") || nome.size() > 22) continue;
    std::string numero = nome.substr(8, nome.size() - 12);
    if (numero.empty() || numero.find_first_not_of("0123456789") != std::string::npos) continue;
    unsigned long processo = std::stoul(numero);
    if (nome != nomear_temporario(processo)) continue;  // zeros à esquerda: não é um nome nosso
    Identidade temporario;
    if (sistema().identificar_no_diretorio(diretorio, nome, &temporario) || !temporario.existe) continue;
    // Um que não pode ser apagado fica para a próxima limpeza.
    if (processo == processo_atual() || !sistema().processo_vivo(processo, temporario))
      (void)sistema().apagar(diretorio, nome);
  }
}

// ===========================================================================
// Um arquivo novo

// A cada tanto escrito, o sistema começa a levar ao disco o que já foi,
// enquanto o resto é produzido.
constexpr int64_t ADIANTAR_A_CADA = int64_t{8} << 20;

Erro criar_arquivo_novo(const Diretorio& diretorio, bool como_arquivo_novo, ArquivoNovo* novo) {
  novo->diretorio = &diretorio;
  // O nome antes do arquivo: criado, ele já tem quem o apague.
  std::string nome = nomear_temporario(processo_atual());
  Erro falha = sistema().criar_exclusivo(diretorio, nome, como_arquivo_novo, &novo->descritor);
  if (!falha) novo->temporario = std::move(nome);
  return falha;
}

std::string explicar_temporario_nao_criado(const Diretorio& diretorio, const Erro& erro) {
  return "não foi possível criar o arquivo temporário no diretório " + citar_caminho(diretorio.caminho) + ": " +
         descrever(erro);
}

void escrever_no_arquivo_novo(ArquivoNovo* novo, std::string_view texto) {
  if (novo->falha || texto.empty()) return;
  novo->falha = sistema().escrever_tudo(novo->descritor.numero, texto);
  novo->escritos += static_cast<int64_t>(texto.size());
  if (novo->escritos - novo->adiantados < ADIANTAR_A_CADA) return;
  sistema().adiantar_ao_disco(novo->descritor.numero, novo->adiantados, novo->escritos - novo->adiantados);
  novo->adiantados = novo->escritos;
}

void copiar_para_arquivo_novo(ArquivoNovo* novo, int origem) {
  if (novo->falha) return;
  // A cópia vai para o começo: o que já tivesse sido escrito ficaria por baixo.
  if (novo->escritos != 0) {
    novo->falha = Erro{EINVAL, {}};
    return;
  }
  int64_t copiados = 0;
  novo->falha = sistema().copiar_conteudo(origem, novo->descritor.numero, &copiados);
  novo->escritos = novo->adiantados = copiados;
}

Erro terminar_arquivo_novo(ArquivoNovo* novo, int original, const Identidade& lida, std::string* aviso) {
  Erro falha = std::move(novo->falha);
  if (!falha) falha = sistema().dar_dono_e_modo(novo->descritor.numero, original, lida, aviso);
  if (!falha) falha = sistema().levar_ao_disco(novo->descritor.numero);
  novo->descritor.fechar_agora();
  // Fechado, como o EFS pede; antes da troca, e de qualquer troca: a cópia
  // de uma versão ocupa um nome novo, e o original que diz se é preciso é o
  // arquivo de dados, não o nome.
  if (!falha) falha = sistema().cifrar_como_o_original(original, *novo->diretorio, novo->temporario);
  return falha;
}

Troca trocar_pelo_arquivo_novo(ArquivoNovo* novo, const std::string& nome, bool original_existe,
                               const std::function<bool()>& conferir) {
  Troca troca = sistema().trocar_arquivo(*novo->diretorio, novo->temporario, nome, original_existe, conferir);
  if (troca.fim == Troca::trocado) novo->temporario.clear();  // agora ele é o arquivo
  return troca;
}

ArquivoNovo::~ArquivoNovo() {
  descritor.fechar_agora();
  if (!temporario.empty()) (void)sistema().apagar(*diretorio, temporario);
}

std::string descartar_arquivo_novo(ArquivoNovo* novo) {
  novo->descritor.fechar_agora();
  if (novo->temporario.empty()) return "";
  Erro falha = sistema().apagar(*novo->diretorio, novo->temporario);
  std::string nome = std::move(novo->temporario);
  novo->temporario.clear();
  if (!falha || falha.numero == ENOENT) return "";
  return "o arquivo temporário " + citar_caminho(novo->diretorio->prefixo + nome) +
         ", com uma cópia dos dados, não pôde ser apagado: " + descrever(falha) + "; apague-o à mão";
}

// ===========================================================================
// O diretório de um arquivo a ser substituído

static std::string nome_de(const std::string& caminho) { return caminho.substr(diretorio_de(caminho).size()); }

static void avisar_espera(const std::string& caminho, unsigned long processo) {
  std::string quem = processo != 0 ? " (processo " + std::to_string(processo) + ")" : "";
  escrever_aviso("outra cópia do programa" + quem + " está gravando " + citar_caminho(caminho) +
                 "; esperando ela terminar (Ctrl+C desiste sem gravar nada)");
}

bool travar_diretorio_do_arquivo(const std::string& caminho, Diretorio* diretorio, std::string* nome,
                                 std::string* erro) {
  std::string destino;
  if (Erro falha = sistema().resolver_links(caminho, &destino)) {
    *erro = descrever(falha);
    return false;
  }
  auto avisar = [&](unsigned long processo) { avisar_espera(caminho, processo); };
  Erro falha = sistema().abrir_diretorio(diretorio_de(destino), diretorio);
  if (!falha) falha = sistema().travar_diretorio(diretorio, avisar);
  if (falha) {
    *erro = "não foi possível travar o diretório " + citar_caminho(diretorio->caminho) +
            " contra outra cópia do programa: " + descrever(falha);
    return false;
  }
  std::string depois;
  Identidade travado, agora;
  nome->clear();
  if (!sistema().resolver_links(caminho, &depois) && !sistema().identificar_diretorio(*diretorio, &travado) &&
      !sistema().identificar_caminho(diretorio_de(depois).empty() ? "." : diretorio_de(depois), &agora) &&
      mesmo_arquivo(travado, agora))
    *nome = nome_de(depois);
  return true;
}

std::string explicar_bloqueio(const Diretorio& diretorio, int original) {
  const std::string o_diretorio = "o diretório " + citar_caminho(diretorio.caminho);
  switch (sistema().ver_bloqueio_do_diretorio(diretorio)) {
    case Bloqueio::imutavel: return o_diretorio + " é imutável (chattr +i): nada nele pode ser criado nem trocado";
    case Bloqueio::so_acrescentar:
      return o_diretorio + " só aceita acréscimos (chattr +a): um arquivo nele não pode ser trocado por outro";
    case Bloqueio::nenhum: break;
  }
  switch (original >= 0 ? sistema().ver_bloqueio_do_arquivo(original) : Bloqueio::nenhum) {
    case Bloqueio::imutavel: return "o arquivo é imutável (chattr +i): ninguém o muda enquanto o atributo estiver lá";
    case Bloqueio::so_acrescentar:
      return "o arquivo só aceita acréscimos (chattr +a), e gravar uma mudança o substitui por inteiro";
    case Bloqueio::nenhum: break;
  }
  return "";
}

Erro conferir_gravavel(const Diretorio& diretorio, const std::string& nome) {
  Erro falha = sistema().pode_escrever(diretorio, nome);
  if (falha.numero == EACCES || falha.numero == EPERM) falha.explicacao = "o arquivo é somente leitura para este usuário";
  return falha;
}

bool ainda_e_o_que_foi_lido(const std::string& caminho, const Diretorio& diretorio, const std::string& nome,
                            const Identidade& lida) {
  Identidade pelo_caminho, no_diretorio;
  if (sistema().identificar_caminho(caminho, &pelo_caminho) ||
      sistema().identificar_no_diretorio(diretorio, nome, &no_diretorio))
    return false;
  if (!lida.existe) return !pelo_caminho.existe && !no_diretorio.existe;
  return mesma_versao(no_diretorio, lida) && mesma_versao(pelo_caminho, lida);
}

std::string explicar_troca_recusada(const Diretorio& diretorio, const std::string& nome, const Erro& erro) {
  if (erro.numero == EBUSY && sistema().eh_ponto_de_montagem(diretorio, nome))
    return citar_caminho(diretorio.prefixo + nome) +
           " é um ponto de montagem (um arquivo montado por cima de outro, como num contêiner), e um ponto de "
           "montagem não pode ser trocado por um arquivo novo";
  return descrever(erro);
}

// ===========================================================================
// Um destino dado pelo usuário

static const LugarProibido* achar_proibido(const std::vector<LugarProibido>& proibidos, const Identidade* diretorio,
                                           const std::string& nome, const Identidade& arquivo) {
  for (const LugarProibido& lugar : proibidos) {
    if (arquivo.existe && lugar.arquivo.existe && mesmo_arquivo(arquivo, lugar.arquivo)) return &lugar;
    if (diretorio != nullptr && lugar.diretorio.existe && mesmo_arquivo(*diretorio, lugar.diretorio) &&
        (lugar.nome.empty() || lugar.nome == nome))
      return &lugar;
  }
  return nullptr;
}

// O destino que é, ou vai ser, um arquivo comum: um temporário no diretório
// dele, travado como o do arquivo de dados, que toma o lugar do nome no fim.
static bool abrir_para_trocar(const std::string& caminho, const std::vector<LugarProibido>& proibidos,
                              Destino* destino, std::string* erro) {
  destino->forma = Destino::Forma::trocado;
  if (!travar_diretorio_do_arquivo(caminho, &destino->diretorio, &destino->nome, erro)) return false;
  if (destino->nome.empty()) {
    *erro = "o caminho passou a levar a outro diretório enquanto era aberto; nada foi escrito, tente de novo";
    return false;
  }
  Identidade diretorio;
  if (Erro falha = sistema().identificar_diretorio(destino->diretorio, &diretorio)) {
    *erro = descrever(falha);
    return false;
  }
  limpar_temporarios_abandonados(destino->diretorio);
  Erro falha = sistema().abrir_no_diretorio(destino->diretorio, destino->nome, &destino->antigo);
  if (falha.numero == ELOOP) falha.explicacao = "virou um link simbólico enquanto era aberto";
  if (!falha) falha = sistema().identificar_aberto(destino->antigo.numero, &destino->lido);
  if (falha && falha.numero != ENOENT) {
    *erro = descrever(falha);
    return false;
  }
  if (const LugarProibido* lugar = achar_proibido(proibidos, &diretorio, destino->nome, destino->lido)) {
    *erro = lugar->motivo;
    return false;
  }
  const int original = destino->antigo.aberto() ? destino->antigo.numero : -1;
  if (std::string bloqueio = explicar_bloqueio(destino->diretorio, original); !bloqueio.empty()) {
    *erro = bloqueio;
    return false;
  }
  if (destino->lido.existe)
    if (Erro falha_da_permissao = conferir_gravavel(destino->diretorio, destino->nome)) {
      *erro = descrever(falha_da_permissao);
      return false;
    }
  if (Erro falha_do_temporario = criar_arquivo_novo(destino->diretorio, !destino->lido.existe, &destino->novo)) {
    *erro = explicar_temporario_nao_criado(destino->diretorio, falha_do_temporario);
    return false;
  }
  return true;
}

bool abrir_destino(const std::string& caminho, const std::vector<LugarProibido>& proibidos, Destino* destino,
                   std::string* erro) {
  destino->caminho = caminho;
  if (int descritor; sistema().nomeia_descritor(caminho, &descritor)) {
    Identidade aberto;
    if (Erro falha = sistema().identificar_aberto(descritor, &aberto)) {
      *erro = falha.numero == EBADF ? "o descritor " + std::to_string(descritor) + " não está aberto" : descrever(falha);
      return false;
    }
    destino->forma = Destino::Forma::descritor;
    destino->descritor = descritor;
    return true;
  }
  std::string real;
  Identidade alvo;
  Erro falha = sistema().resolver_links(caminho, &real);
  if (!falha) falha = sistema().identificar_caminho(real, &alvo);
  if (falha) {
    *erro = descrever(falha);
    return false;
  }
  if (alvo.existe && alvo.tipo == Tipo::diretorio) {
    *erro = descrever_errno(EISDIR);
    return false;
  }
  if (const LugarProibido* lugar = achar_proibido(proibidos, nullptr, "", alvo)) {
    *erro = lugar->motivo;
    return false;
  }
  if (!alvo.existe || alvo.tipo == Tipo::comum) return abrir_para_trocar(caminho, proibidos, destino, erro);
  // Um pipe, um terminal, um dispositivo: não há o que trocar, e um
  // temporário ao lado dele (em /dev, como root) seria lixo.
  if (Erro falha_no_lugar = sistema().abrir_para_escrever_no_lugar(real, &destino->no_lugar)) {
    *erro = falha_no_lugar.numero == EEXIST ? "o destino mudou enquanto era aberto; nada foi escrito, tente de novo"
                                            : descrever(falha_no_lugar);
    return false;
  }
  destino->forma = Destino::Forma::no_lugar;
  destino->descritor = destino->no_lugar.numero;
  return true;
}

void escrever_no_destino(Destino* destino, std::string_view texto) {
  if (destino->forma == Destino::Forma::trocado) return escrever_no_arquivo_novo(&destino->novo, texto);
  if (destino->novo.falha || texto.empty()) return;
  destino->novo.falha = sistema().escrever_tudo(destino->descritor, texto);
}

bool fechar_destino(Destino* destino, bool confirmar, std::vector<std::string>* avisos, std::string* erro) {
  if (destino->forma != Destino::Forma::trocado) {
    Erro falha = std::move(destino->novo.falha);
    destino->no_lugar.fechar_agora();  // um descritor que já era do processo continua aberto
    if (falha && confirmar) *erro = descrever(falha);
    return confirmar && !falha;
  }
  bool feito = confirmar;
  std::string metadados;
  if (feito) {
    if (Erro falha = terminar_arquivo_novo(&destino->novo, destino->antigo.numero, destino->lido, &metadados)) {
      *erro = descrever(falha);
      feito = false;
    }
  }
  // O Windows não troca um arquivo que o próprio processo tem aberto.
  destino->antigo.fechar_agora();
  if (feito) {
    Troca troca = trocar_pelo_arquivo_novo(&destino->novo, destino->nome, destino->lido.existe, [&] {
      return ainda_e_o_que_foi_lido(destino->caminho, destino->diretorio, destino->nome, destino->lido);
    });
    feito = troca.fim == Troca::trocado;
    if (troca.fim == Troca::mudou_por_fora)
      *erro = destino->lido.existe ? "outro programa mudou o arquivo enquanto ele era escrito"
                                   : "outro programa criou o arquivo enquanto ele era escrito";
    else if (troca.fim == Troca::falhou)
      *erro = explicar_troca_recusada(destino->diretorio, destino->nome, troca.erro);
  }
  if (feito) {
    if (!metadados.empty()) avisos->push_back(metadados);
    // Já está no lugar; se o diretório não vai ao disco agora, vai com o
    // próximo sync do sistema.
    (void)sistema().sincronizar_diretorio(destino->diretorio);
  } else if (std::string sobra = descartar_arquivo_novo(&destino->novo); !sobra.empty()) {
    avisos->push_back(sobra);
  }
  fechar_diretorio(&destino->diretorio);
  return feito;
}
