// COFRALI: o que o programa pede ao sistema operacional.
//
// Uma interface só, com duas metades: app_sistema_posix.cpp (Linux e outros
// POSIX) e app_sistema_windows.cpp, das quais o CMake compila uma. O que as
// duas têm em comum (as mensagens de erro, a comparação de versões) está em
// app_sistema.cpp. Este cabeçalho lista o que o resto do programa chama; o
// que só as metades usam está em app_sistema_metades.h.
//
// Quem falha devolve o erro como valor (Erro), nunca em errno para ser lido
// depois; quem chama acrescenta o contexto.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

// ---------------------------------------------------------------------------
// Erros e o começo do processo

/// O erro do sistema em português.
std::string descrever_errno(int numero);

/// Um erro do sistema, devolvido por quem falhou. `numero` é o do C (o
/// errno; 0 quer dizer que deu certo), e um código do sistema sem par entre
/// os do C vem com ele (veja descrever_errno). `explicacao`, quando há, diz
/// mais do que o número diria (um FIFO onde se esperava um arquivo comum).
struct [[nodiscard]] Erro {
  int numero = 0;
  std::string explicacao;
  explicit operator bool() const { return numero != 0; }
};

/// O erro em português: a explicação, se há, senão a do número.
std::string descrever(const Erro& erro);

/// Prepara o processo, antes de qualquer outra coisa: garante abertos os
/// descritores 0, 1 e 2 (no /dev/null os que estiverem fechados; sem isso, o
/// primeiro arquivo que o programa ou uma biblioteca abrisse viraria a
/// entrada padrão, e o menu leria dele linhas que ninguém digitou) e faz de
/// passar do limite de tamanho de arquivo um erro de gravação comum, em vez
/// de um sinal que mata o programa no meio dela. Se um deles está fechado e
/// o /dev/null não pode ocupar o lugar, o programa não pode começar: false,
/// com o porquê em *erro.
bool preparar_processo(std::string* erro);

// ---------------------------------------------------------------------------
// Arquivos

/// O que há num caminho: um arquivo comum, ou outra coisa no lugar dele.
enum class Tipo { comum, diretorio, link, fifo, dispositivo, outro };

/// O que distingue uma versão de um arquivo de outra: o mesmo arquivo
/// (volume e número) com o mesmo tamanho e as mesmas datas.
struct Identidade {
  bool existe = false;
  Tipo tipo = Tipo::comum;
  uint64_t dispositivo = 0, numero = 0, numero_alto = 0;
  int64_t tamanho = 0, modificado = 0, mudado = 0;
  // Não distinguem versões: são o que o arquivo novo herda do que foi lido.
  unsigned dono = 0, grupo = 0, modo = 0;
  uint64_t ligacoes = 1;  // quantos nomes (links físicos) o arquivo tem
  int64_t criado = 0;     // quando o arquivo nasceu, onde o sistema guarda
};

/// Quando o arquivo identificado foi modificado, em segundos desde 1970.
int64_t segundos_da_modificacao(const Identidade& identidade);

bool mesmo_arquivo(const Identidade& a, const Identidade& b);
bool mesma_versao(const Identidade& a, const Identidade& b);

void fechar(int descritor);

/// O dono de um descritor aberto: fecha-o ao sair de escopo, por qualquer
/// caminho (um retorno no meio, uma exceção), e uma vez só.
struct Descritor {
  int numero = -1;
  Descritor() = default;
  explicit Descritor(int aberto) : numero(aberto) {}
  Descritor(Descritor&& outro) noexcept : numero(outro.numero) { outro.numero = -1; }
  Descritor& operator=(Descritor&& outro) noexcept;
  Descritor(const Descritor&) = delete;
  Descritor& operator=(const Descritor&) = delete;
  ~Descritor() { fechar_agora(); }
  bool aberto() const { return numero >= 0; }
  void fechar_agora();
};

/// O caminho completo do diretório de trabalho, para as mensagens; "" se o
/// sistema não o diz (um diretório apagado, sem permissão no caminho).
std::string obter_diretorio_atual();

/// O diretório de um caminho, com a barra final ("" para o diretório atual).
/// No Windows, as duas barras separam; no resto, só a /.
std::string diretorio_de(const std::string& caminho);

/// Se o caminho não parte do diretório de trabalho: "/..."; no Windows
/// também "C:\...", "C:/..." e os que começam por uma barra ("\\servidor\...").
bool eh_caminho_absoluto(std::string_view caminho);

/// Abre para ler, seguindo links, só um arquivo comum, em *aberto. O erro
/// explica o que há no lugar de um arquivo comum (um FIFO, um diretório...).
Erro abrir_arquivo_comum(const std::string& caminho, Descritor* aberto);

/// Identifica o arquivo aberto.
Erro identificar_aberto(int descritor, Identidade* identidade);

/// Identifica o arquivo do caminho, seguindo links; um caminho que não
/// existe é identificado como tal (existe == false), sem erro.
Erro identificar_caminho(const std::string& caminho, Identidade* identidade);

/// Lê até `espaco` bytes; *lidos é 0 no fim.
Erro ler_pedaco(int descritor, char* destino, size_t espaco, size_t* lidos);

/// Volta ao começo do arquivo aberto.
Erro voltar_ao_comeco(int descritor);

/// Lê até `espaco` bytes a partir de `deslocamento`, sem mexer na posição de
/// quem lê aos pedaços: duas threads podem ler partes diferentes do mesmo
/// arquivo aberto ao mesmo tempo. *lidos é 0 no fim.
Erro ler_no_deslocamento(int descritor, char* destino, size_t espaco, int64_t deslocamento, size_t* lidos);


/// Um buffer de ao menos `tamanho` bytes, o mesmo de uma chamada para a
/// outra (só cresce). nullptr se não houver memória.
char* obter_buffer_de_leitura(size_t tamanho);

/// Segue os links simbólicos até o arquivo de verdade (que pode não existir
/// ainda). Falha se um link não pode ser lido ou há links demais.
Erro resolver_links(const std::string& caminho, std::string* destino);

// ---------------------------------------------------------------------------
// O diretório da gravação
//
// A gravação abre o diretório do arquivo uma vez, trava-o contra outras
// cópias do programa e faz tudo o mais em relação a ele: se um link no
// caminho muda no meio, a trava, o temporário e a troca continuam no mesmo
// diretório.

/// Um diretório aberto e, depois de travar_diretorio, a trava e os pedidos
/// de término segurados com ela: tudo isso é devolvido junto ao fechar, ou
/// ao sair de escopo por qualquer caminho (um erro, uma exceção no meio da
/// gravação), e nunca fica preso.
struct Diretorio {
  std::string caminho;      // como se mostra nas mensagens ("." é o atual)
  std::string prefixo;      // o que vem antes de um nome ("" é o atual)
  intptr_t alca = -1;       // o diretório aberto
  intptr_t trava = 0;       // onde o sistema pede, o objeto da trava
  bool sinais_segurados = false;
  Diretorio() = default;
  Diretorio(const Diretorio&) = delete;
  Diretorio& operator=(const Diretorio&) = delete;
  ~Diretorio();
};

/// Abre o diretório cujo prefixo é dado ("" é o atual, senão com a barra
/// final).
Erro abrir_diretorio(const std::string& prefixo, Diretorio* diretorio);

/// Fecha o diretório, solta a trava, se houver, e depois os pedidos de
/// término que esperavam por ela.
void fechar_diretorio(Diretorio* diretorio);

/// Identifica o diretório aberto.
Erro identificar_diretorio(const Diretorio& diretorio, Identidade* identidade);

/// Quem é avisado quando a trava não vem logo, com o número do processo que
/// a segura (0 se não se sabe).
using AvisarEspera = std::function<void(unsigned long processo)>;

/// Trava o diretório contra outras cópias do programa, esperando o tempo que
/// for (um Ctrl+C durante a espera encerra o programa); se a trava não vem em
/// cerca de um segundo, chama `avisar` uma vez e continua esperando. Volta
/// com os pedidos de término segurados (segurar_sinais), que fechar o
/// diretório solta depois da trava: nenhuma cópia para com a trava na mão. A
/// trava some com o processo.
Erro travar_diretorio(Diretorio* diretorio, const AvisarEspera& avisar);

/// Abre para ler o arquivo `nome` do diretório, em *aberto, sem seguir um
/// link, só se for um arquivo comum (ENOENT se não existe, ELOOP se é um
/// link).
Erro abrir_no_diretorio(const Diretorio& diretorio, const std::string& nome, Descritor* aberto);

/// Identifica `nome` no diretório, sem seguir um link; um nome que não
/// existe é identificado como tal, sem erro.
Erro identificar_no_diretorio(const Diretorio& diretorio, const std::string& nome, Identidade* identidade);

/// O que os atributos de inode (chattr) dizem de um arquivo ou diretório:
/// imutável, nada muda nele (nem por root); só acrescentar, nada nele é
/// apagado ou trocado.
enum class Bloqueio { nenhum, imutavel, so_acrescentar };

/// O bloqueio do diretório aberto e o do arquivo aberto (nenhum onde o
/// sistema de arquivos não tem esses atributos).
Bloqueio ver_bloqueio_do_diretorio(const Diretorio& diretorio);
Bloqueio ver_bloqueio_do_arquivo(int descritor);

/// Diz se este usuário pode escrever em `nome`, pelas permissões do próprio
/// arquivo (modo, ACL, ids efetivos): trocar o arquivo por outro só pede o
/// diretório, mas um arquivo somente leitura não deve mudar. Se não pode, o
/// erro diz por quê (EACCES, EROFS...).
Erro pode_escrever(const Diretorio& diretorio, const std::string& nome);

/// Cria `nome` no diretório para escrever, só se ele não existe: legível só
/// pelo dono, para um arquivo que vai receber o modo e a ACL de um original;
/// com `como_arquivo_novo`, como qualquer programa cria um arquivo (o umask,
/// ou a ACL padrão do diretório, decide). O descritor vai em *criado.
Erro criar_exclusivo(const Diretorio& diretorio, const std::string& nome, bool como_arquivo_novo,
                     Descritor* criado);

/// Escreve tudo.
Erro escrever_tudo(int descritor, std::string_view conteudo);

/// Copia o conteúdo inteiro do arquivo aberto em `origem`, do começo, para o
/// começo de `destino`, recém-criado e vazio, e diz em *copiados quantos
/// bytes foram. Onde o sistema de arquivos deixa (btrfs, XFS com reflink), sem
/// copiar nada: os dois passam a dividir os blocos, cada um continua sendo
/// um arquivo por si (o primeiro que for escrito ganha blocos próprios), e
/// levá-lo ao disco é levar só os metadados; senão, a cópia feita dentro do
/// sistema, sem passar pela memória do programa; senão, lida e escrita aos
/// pedaços. Uma falha no meio deixa o destino pela metade: quem chama o
/// descarta.
Erro copiar_conteudo(int origem, int destino, int64_t* copiados);

/// Apaga `nome` do diretório.
Erro apagar(const Diretorio& diretorio, const std::string& nome);

/// Apaga o subdiretório `nome` do diretório, só se ele está vazio.
Erro apagar_diretorio(const Diretorio& diretorio, const std::string& nome);

/// Abre para escrever, no lugar, o que não é um arquivo comum (um pipe, um
/// terminal, um dispositivo como /dev/null), sem criar nem truncar nada e
/// sem esperar por um leitor: um pipe nomeado sem ninguém do outro lado é
/// um erro (ENXIO, explicado), não uma espera sem fim. Um arquivo comum ou
/// um diretório que apareceu no lugar no meio-tempo é recusado (EEXIST).
Erro abrir_para_escrever_no_lugar(const std::string& caminho, Descritor* aberto);

/// Se `caminho` nomeia um descritor que o processo já tem (/dev/stdout,
/// /dev/stderr, /dev/fd/N), qual: escrever nele é escrever no descritor, sem
/// abri-lo de novo pelo caminho (um >> do shell continua acrescentando).
bool nomeia_descritor(const std::string& caminho, int* descritor);

/// Quem roda o programa (o usuário efetivo), como Identidade::dono o diz.
unsigned usuario_atual();

/// O nome do usuário, para as mensagens ("ana"), ou o número dele.
std::string nomear_usuario(unsigned usuario);

/// Abre o subdiretório `nome` do diretório, sem seguir um link; com `criar`,
/// cria-o antes (só o dono entra) se ele não existe. ENOENT se não existe e
/// não foi criado, ENOTDIR ou ELOOP se há outra coisa no lugar.
Erro abrir_subdiretorio(const Diretorio& diretorio, const std::string& nome, bool criar, Diretorio* sub);

/// Cria no diretório de prefixo `prefixo` (o dos temporários, com a barra
/// final) um subdiretório de nome novo, que ninguém mais tinha, em que só o
/// dono entra, para um arquivo que uma biblioteca só sabe escrever por um
/// caminho: abre em *temporarios o diretório do prefixo, em *nome o nome do
/// novo e em *privado o novo. Quem chama o apaga (apagar_diretorio) quando
/// termina.
Erro criar_diretorio_privado(const std::string& prefixo, Diretorio* temporarios, std::string* nome,
                             Diretorio* privado);

/// Dá ao arquivo `nome` do diretório `de` mais um nome, `novo`, no
/// diretório `para` (um link físico: o mesmo arquivo, sem cópia). EXDEV,
/// EPERM, EMLINK... onde o sistema de arquivos não deixa.
Erro ligar_arquivo(const Diretorio& de, const std::string& nome, const Diretorio& para, const std::string& novo);

/// Os nomes que começam com `comeco` no diretório.
std::vector<std::string> listar_nomes(const Diretorio& diretorio, const std::string& comeco);

unsigned long processo_atual();

/// Diz se o processo ainda existe e pode ser o dono de um arquivo criado
/// quando `arquivo` diz (o número de um morto pode já ser de outro processo).
/// Na dúvida (sem permissão para olhar), diz que sim.
bool processo_vivo(unsigned long processo, const Identidade& arquivo);

/// Dá ao arquivo novo o dono, o grupo, o modo e os atributos estendidos (a
/// ACL entre eles) do original; sem original, nada: o arquivo ficou com o
/// que ganhou ao nascer (criar_exclusivo como arquivo novo). O que não pode ser mantido (o dono, para quem não é root;
/// um atributo) não impede a gravação: fica explicado em *aviso. Falha se o
/// modo não pode ser dado.
Erro dar_dono_e_modo(int novo, int original, const Identidade& lida, std::string* aviso);

/// Leva ao disco o conteúdo do arquivo.
Erro levar_ao_disco(int descritor);

/// Onde o sistema criptografa arquivos (o EFS do Windows), criptografa o
/// arquivo novo `nome` do diretório, já fechado, se o original aberto em
/// `original` é criptografado: uma cópia dele (a versão, o arquivo trocado)
/// não fica legível para quem abrir o disco. Onde não há isso, nada.
Erro cifrar_como_o_original(int original, const Diretorio& diretorio, const std::string& nome);

/// Começa a levar ao disco, sem esperar, o trecho já escrito do arquivo
/// aberto: quando levar_ao_disco vier, o grosso já foi. Só um adiantamento
/// (onde o sistema não o tem, nada acontece); quem garante é levar_ao_disco.
void adiantar_ao_disco(int descritor, int64_t deslocamento, int64_t tamanho);

/// O resultado de trocar o arquivo pelo temporário; `erro` diz por que falhou.
struct Troca {
  enum Fim { trocado, mudou_por_fora, falhou };
  Fim fim = falhou;
  Erro erro;
};

/// Troca `nome` pelo temporário `novo`, ambos no diretório, se `conferir`
/// diz que o arquivo ainda é o que foi lido (conferido de novo antes de cada
/// nova tentativa, onde o sistema pede tentar de novo). Sem original, só
/// ocupa um lugar livre: um arquivo criado por outro nesse meio-tempo não é
/// sobrescrito (mudou_por_fora).
Troca trocar_arquivo(const Diretorio& diretorio, const std::string& novo, const std::string& nome,
                     bool original_existe, const std::function<bool()>& conferir);

/// Diz se `nome` é um ponto de montagem: um arquivo montado por cima de
/// outro (como um contêiner recebe os seus dados), que nenhum outro pode
/// substituir.
bool eh_ponto_de_montagem(const Diretorio& diretorio, const std::string& nome);

/// Leva ao disco a entrada do diretório que a troca mudou.
Erro sincronizar_diretorio(const Diretorio& diretorio);

// ---------------------------------------------------------------------------
// A tabela da gravação
//
// Tudo o que lê ou escreve arquivos (app_arquivo, app_versoes, app_escritor,
// app_planilha, app_xlsx) chama o sistema só por esta tabela:
// a de verdade, ou uma que um teste monta a partir dela para fazer um passo
// falhar como num disco cheio, num EIO ou numa troca recusada, sem precisar
// de root, de chattr nem do strace (como a DiskInterface do ninja).

struct SistemaDaGravacao {
  decltype(&::resolver_links) resolver_links = ::resolver_links;
  decltype(&::identificar_caminho) identificar_caminho = ::identificar_caminho;
  decltype(&::abrir_arquivo_comum) abrir_arquivo_comum = ::abrir_arquivo_comum;
  decltype(&::abrir_diretorio) abrir_diretorio = ::abrir_diretorio;
  decltype(&::identificar_diretorio) identificar_diretorio = ::identificar_diretorio;
  decltype(&::travar_diretorio) travar_diretorio = ::travar_diretorio;
  decltype(&::listar_nomes) listar_nomes = ::listar_nomes;
  decltype(&::processo_vivo) processo_vivo = ::processo_vivo;
  decltype(&::abrir_no_diretorio) abrir_no_diretorio = ::abrir_no_diretorio;
  decltype(&::identificar_no_diretorio) identificar_no_diretorio = ::identificar_no_diretorio;
  decltype(&::identificar_aberto) identificar_aberto = ::identificar_aberto;
  decltype(&::ler_pedaco) ler_pedaco = ::ler_pedaco;
  decltype(&::voltar_ao_comeco) voltar_ao_comeco = ::voltar_ao_comeco;
  decltype(&::ler_no_deslocamento) ler_no_deslocamento = ::ler_no_deslocamento;
  decltype(&::ver_bloqueio_do_diretorio) ver_bloqueio_do_diretorio = ::ver_bloqueio_do_diretorio;
  decltype(&::ver_bloqueio_do_arquivo) ver_bloqueio_do_arquivo = ::ver_bloqueio_do_arquivo;
  decltype(&::pode_escrever) pode_escrever = ::pode_escrever;
  decltype(&::criar_exclusivo) criar_exclusivo = ::criar_exclusivo;
  decltype(&::escrever_tudo) escrever_tudo = ::escrever_tudo;
  decltype(&::copiar_conteudo) copiar_conteudo = ::copiar_conteudo;
  decltype(&::dar_dono_e_modo) dar_dono_e_modo = ::dar_dono_e_modo;
  decltype(&::levar_ao_disco) levar_ao_disco = ::levar_ao_disco;
  decltype(&::cifrar_como_o_original) cifrar_como_o_original = ::cifrar_como_o_original;
  decltype(&::adiantar_ao_disco) adiantar_ao_disco = ::adiantar_ao_disco;
  decltype(&::abrir_subdiretorio) abrir_subdiretorio = ::abrir_subdiretorio;
  decltype(&::criar_diretorio_privado) criar_diretorio_privado = ::criar_diretorio_privado;
  decltype(&::ligar_arquivo) ligar_arquivo = ::ligar_arquivo;
  decltype(&::apagar) apagar = ::apagar;
  decltype(&::apagar_diretorio) apagar_diretorio = ::apagar_diretorio;
  decltype(&::abrir_para_escrever_no_lugar) abrir_para_escrever_no_lugar = ::abrir_para_escrever_no_lugar;
  decltype(&::nomeia_descritor) nomeia_descritor = ::nomeia_descritor;
  decltype(&::usuario_atual) usuario_atual = ::usuario_atual;
  decltype(&::trocar_arquivo) trocar_arquivo = ::trocar_arquivo;
  decltype(&::eh_ponto_de_montagem) eh_ponto_de_montagem = ::eh_ponto_de_montagem;
  decltype(&::sincronizar_diretorio) sincronizar_diretorio = ::sincronizar_diretorio;
};

/// A tabela em uso: a de verdade, se nenhum teste pôs outra.
const SistemaDaGravacao& sistema();

/// Põe `outro` no lugar da tabela em uso (nullptr volta à de verdade). Para
/// os testes; o programa nunca a troca.
void usar_sistema(const SistemaDaGravacao* outro);

// ---------------------------------------------------------------------------
// Sinais

/// Inicia uma thread solta que nunca recebe os pedidos de término: eles vão
/// sempre para a principal, que os segura enquanto grava.
void iniciar_thread_sem_sinais(std::function<void()> funcao);

/// Quantos núcleos o processo pode usar: os que o sistema lhe deixa (um
/// taskset, o cpuset de um contêiner), que podem ser menos que os da
/// máquina. Ao menos 1.
int contar_nucleos();

/// Cria em *thread uma thread que nunca recebe os pedidos de término, para
/// quem vai esperar por ela (join). Devolve o erro se o sistema não a cria
/// (limite de threads ou de memória).
Erro criar_thread_sem_sinais(std::function<void()> funcao, std::thread* thread);
