// COFRALI: o que as duas metades do sistema têm em comum.
#include "app_sistema.h"
#include "app_sistema_metades.h"

#include <cctype>
#include <cerrno>
#include <cstring>

std::string descrever_errno(int numero) {
  switch (numero) {
    case ENOENT: return "arquivo ou diretório não encontrado";
    case EACCES:
    case EPERM: return "permissão negada";
    case EISDIR: return "é um diretório, não um arquivo";
    case ENOTDIR: return "uma parte do caminho não é um diretório";
    case ENXIO: return "não é um arquivo comum (é um socket ou um dispositivo sem ninguém do outro lado)";
    case ENOSPC: return "não há espaço livre no disco";
#ifdef EDQUOT
    case EDQUOT: return "a cota de disco acabou";
#endif
    case EFBIG: return "o arquivo passaria do tamanho máximo permitido";
    case EROFS: return "o sistema de arquivos é somente leitura";
    case EIO: return "erro de entrada e saída no disco";
    case ELOOP: return "links simbólicos demais";
    case ENAMETOOLONG: return "nome de arquivo longo demais";
    case ENOMEM: return "memória insuficiente";
    case EMFILE:
    case ENFILE: return "arquivos abertos demais";
    case EEXIST: return "o arquivo já existe";
    case ENOTEMPTY: return "o diretório não está vazio";
    case EBUSY: return "o arquivo está em uso por outro programa";
    case EAGAIN: return "o recurso está ocupado; tente de novo";
    case EINVAL: return "operação inválida para este arquivo";
    case EXDEV: return "o arquivo está em outro sistema de arquivos";
    case EOPNOTSUPP: return "o sistema de arquivos não permite esta operação";
    case EPIPE: return "o outro lado do pipe foi fechado";
    case EBADF: return "descritor de arquivo inválido";
    case EOVERFLOW: return "o arquivo é grande demais";
#ifdef ETXTBSY
    case ETXTBSY: return "o arquivo está em uso";
#endif
    default: break;
  }
  if (numero >= ERRNO_DO_SISTEMA) {
    unsigned long codigo = static_cast<unsigned long>(numero - ERRNO_DO_SISTEMA);
    std::string descricao = descrever_codigo_do_sistema(codigo);
    return "erro do sistema número " + std::to_string(codigo) + (descricao.empty() ? "" : " (" + descricao + ")");
  }
#if defined(__GLIBC__) && (__GLIBC__ > 2 || __GLIBC_MINOR__ >= 32)
  if (const char* nome = strerrorname_np(numero)) return std::string("erro do sistema ") + nome;
#endif
  return "erro do sistema número " + std::to_string(numero);
}

std::string descrever(const Erro& erro) {
  return erro.explicacao.empty() ? descrever_errno(erro.numero) : erro.explicacao;
}

std::string explicar_padrao_fechado(int descritor, const std::string& nulo, int numero) {
  // Indexed directly by the descriptor, so callers must pass 0, 1 or 2.
  static const char* const NOMES[] = {"a entrada padrão", "a saída padrão", "a saída de erros"};
  return std::string(NOMES[descritor]) + " (descritor " + std::to_string(descritor) + ") veio fechada, e o " + nulo +
         " não pôde ocupar o lugar dela: " + descrever_errno(numero) + "; nada foi feito";
}

RespostaAoPedido responder_ao_pedido(PedidoDoConsole pedido, bool gravando) {
  switch (pedido) {
    case PedidoDoConsole::outro: return RespostaAoPedido::nao_e_comigo;
    case PedidoDoConsole::ctrl_c:
    case PedidoDoConsole::ctrl_break:
      return gravando ? RespostaAoPedido::encerrar_depois : RespostaAoPedido::encerrar_agora;
    case PedidoDoConsole::fechar_a_janela:
    case PedidoDoConsole::sair_da_sessao:
    case PedidoDoConsole::desligar:
      return gravando ? RespostaAoPedido::esperar_e_deixar_fechar : RespostaAoPedido::encerrar_agora;
  }
  // Reached only by a value outside the enumerators; without a default label, compilers can warn
  // when a new enumerator is left unhandled.
  return RespostaAoPedido::nao_e_comigo;
}

Descritor& Descritor::operator=(Descritor&& outro) noexcept {
  // Moving onto itself would otherwise close the descriptor and leave -1. The old descriptor is
  // closed before its number is overwritten, or it would leak.
  if (this != &outro) {
    fechar_agora();
    numero = outro.numero;
    outro.numero = -1;
  }
  return *this;
}

void Descritor::fechar_agora() {
  if (numero >= 0) fechar(numero);
  // Makes a second call harmless, such as the destructor after an explicit close; by then the
  // system may have given the same number to another file.
  numero = -1;
}

Diretorio::~Diretorio() { fechar_diretorio(this); }

// Two identities of missing files, with their fields at zero, compare equal: still absent counts
// as unchanged.
bool mesmo_arquivo(const Identidade& a, const Identidade& b) {
  return a.existe == b.existe && a.dispositivo == b.dispositivo && a.numero == b.numero &&
         a.numero_alto == b.numero_alto;
}

bool mesma_versao(const Identidade& a, const Identidade& b) {
  // On POSIX, mudado is the ctime, which moves even when a program rewrites the file and restores
  // its modification time.
  return mesmo_arquivo(a, b) && a.tamanho == b.tamanho && a.modificado == b.modificado && a.mudado == b.mudado;
}

static const SistemaDaGravacao SISTEMA_DE_VERDADE;
static const SistemaDaGravacao* sistema_em_uso = &SISTEMA_DE_VERDADE;

const SistemaDaGravacao& sistema() { return *sistema_em_uso; }

// Only the pointer is kept, so the table must outlive its use.
void usar_sistema(const SistemaDaGravacao* outro) { sistema_em_uso = outro ? outro : &SISTEMA_DE_VERDADE; }

Erro copiar_lendo_e_escrevendo(int origem, int destino, int64_t* copiados) {
  *copiados = 0;
  if (Erro erro = voltar_ao_comeco(origem)) return erro;
  std::string bloco(1 << 20, '\0');
  for (;;) {
    size_t lidos = 0;
    if (Erro erro = ler_pedaco(origem, bloco.data(), bloco.size(), &lidos)) return erro;
    if (lidos == 0) return {};
    if (Erro erro = escrever_tudo(destino, std::string_view(bloco.data(), lidos))) return erro;
    *copiados += static_cast<int64_t>(lidos);
  }
}

// Num nome do Linux, a \ é um caractere como outro qualquer.
#ifdef _WIN32
static constexpr std::string_view SEPARADORES = "/\\";
#else
static constexpr std::string_view SEPARADORES = "/";
#endif

std::string diretorio_de(const std::string& caminho) {
  size_t barra = caminho.find_last_of(SEPARADORES);
  return barra == std::string::npos ? std::string() : caminho.substr(0, barra + 1);
}

bool eh_caminho_absoluto(std::string_view caminho) {
  if (!caminho.empty() && SEPARADORES.find(caminho[0]) != std::string_view::npos) return true;
#ifdef _WIN32
  // "C:dados.json" é relativo ao diretório atual da unidade C:.
  return caminho.size() >= 3 && std::isalpha(static_cast<unsigned char>(caminho[0])) && caminho[1] == ':' &&
         SEPARADORES.find(caminho[2]) != std::string_view::npos;
#else
  return false;
#endif
}

std::string recusar_tipo(bool diretorio, bool fifo, bool dispositivo) {
  if (diretorio) return descrever_errno(EISDIR);
  if (fifo) return "não é um arquivo comum, é um pipe nomeado (FIFO)";
  if (dispositivo) return "não é um arquivo comum, é um dispositivo";
  // What is left when no flag is set, such as a socket.
  return "não é um arquivo comum";
}
