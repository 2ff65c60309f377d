#include "programa.h"

#include "app_json.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <fstream>
#include <sstream>
#include <thread>
#include <stdexcept>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <grp.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

std::vector<std::string> comando_do_programa() {
  std::vector<std::string> partes;
  const char* comando = std::getenv("COFRALI_COMANDO");
  std::istringstream palavras(comando != nullptr ? comando : COFRALI_EXECUTAVEL);
  for (std::string palavra; palavras >> palavra;) partes.push_back(palavra);
  return partes;
}

bool esperar_ate(const std::function<bool()>& pronto, std::chrono::microseconds intervalo,
                 std::chrono::seconds limite) {
  auto prazo = std::chrono::steady_clock::now() + limite;
  while (!pronto() && std::chrono::steady_clock::now() < prazo) std::this_thread::sleep_for(intervalo);
  return pronto();
}

void exigir(bool condicao, const std::string& o_que) {
  if (!condicao) throw std::runtime_error("o apoio do teste não conseguiu " + o_que);
}

void pular_caso(const std::string& caso, const std::string& motivo) {
  std::cout << "[ PULADO   ] " << caso << ": " << motivo << std::endl;
}

bool sob_o_wine() { return std::getenv("COFRALI_COMANDO") != nullptr; }

// Quem roda como usuário comum não chega ao executável desta compilação
// quando o projeto está num diretório fechado (um /root 0700, como o Debian
// faz as casas, e quem roda os testes com sudo): ele roda uma cópia num
// diretório que todos leem, feita uma vez e apagada no fim dos testes.
static std::string pasta_da_copia;

static std::string copiar_programa_para_todos() {
  char modelo[] = "/tmp/cofrali-programa-XXXXXX";
  if (mkdtemp(modelo) == nullptr || chmod(modelo, 0755) != 0) return COFRALI_EXECUTAVEL;
  pasta_da_copia = modelo;
  std::atexit([] { std::filesystem::remove_all(pasta_da_copia); });
  const std::string copia = pasta_da_copia + "/cofrali";
  std::filesystem::copy_file(COFRALI_EXECUTAVEL, copia);
  chmod(copia.c_str(), 0755);
  return copia;
}

static std::vector<std::string> comando_para(const OpcoesExecucao& opcoes) {
  std::vector<std::string> comando = comando_do_programa();
  if (opcoes.usuario_comum && geteuid() == 0 && !sob_o_wine()) {
    static const std::string copia = copiar_programa_para_todos();
    comando[0] = copia;
  }
  return comando;
}

void gravar_arquivo(const std::string& caminho, const std::string& conteudo) {
  std::ofstream arquivo(caminho, std::ios::binary | std::ios::trunc);
  arquivo << conteudo;
  exigir(arquivo.good(), "gravar " + caminho);
}

std::string saida_do_comando(const std::string& comando) {
  std::string saida;
  FILE* processo = popen(comando.c_str(), "r");
  if (processo == nullptr) return saida;
  char bloco[4096];
  for (size_t n; (n = fread(bloco, 1, sizeof bloco, processo)) > 0;) saida.append(bloco, n);
  pclose(processo);
  while (!saida.empty() && saida.back() == '\n') saida.pop_back();
  return saida;
}

std::optional<std::string> ler_arquivo(const std::string& caminho) {
  std::ifstream arquivo(caminho, std::ios::binary);
  if (!arquivo) return std::nullopt;
  std::ostringstream conteudo;
  conteudo << arquivo.rdbuf();
  return conteudo.str();
}

// Um arquivo de versão guardada: "0000000042-1765726330.json".
static bool eh_nome_de_versao(const std::string& nome) {
  return nome.size() >= 17 && nome[10] == '-' && nome.ends_with(".json") &&
         nome.find_first_not_of("0123456789") == 10 &&
         nome.find_first_not_of("0123456789", 11) == nome.size() - 5;
}

// O que o programa guarda no diretório das versões além delas: a nota de
// cada uma ("0000000042-1765726330.sobre") e a caminhada.
static bool eh_arquivo_das_versoes(const std::string& nome) {
  if (nome == "caminhada" || eh_nome_de_versao(nome)) return true;
  return nome.ends_with(".sobre") && eh_nome_de_versao(nome.substr(0, nome.size() - 6) + ".json");
}

std::vector<std::string> versoes_guardadas(const std::string& diretorio, const std::string& nome) {
  std::vector<std::string> versoes;
  const std::string pasta = diretorio + "/." + nome + ".versoes";
  if (!std::filesystem::is_directory(pasta)) return versoes;
  for (const auto& entrada : std::filesystem::directory_iterator(pasta))
    if (eh_nome_de_versao(entrada.path().filename().string())) versoes.push_back(entrada.path().string());
  std::sort(versoes.rbegin(), versoes.rend());
  return versoes;
}

std::vector<std::string> listar_diretorio(const std::string& diretorio) {
  std::vector<std::string> nomes;
  for (const auto& entrada : std::filesystem::directory_iterator(diretorio)) {
    const std::string nome = entrada.path().filename().string();
    bool de_versoes = nome.starts_with(".") && nome.ends_with(".versoes") && entrada.is_directory() &&
                      !entrada.is_symlink();
    if (!de_versoes) {
      nomes.push_back(nome);
      continue;
    }
    for (const auto& dentro : std::filesystem::directory_iterator(entrada.path()))
      if (!eh_arquivo_das_versoes(dentro.path().filename().string()))
        nomes.push_back(nome + "/" + dentro.path().filename().string());
  }
  std::sort(nomes.begin(), nomes.end());
  return nomes;
}
static void acrescentar_le(std::string* saida, uint32_t numero, int bytes) {
  for (int i = 0; i < bytes; ++i) saida->push_back(static_cast<char>((numero >> (8 * i)) & 0xff));
}

std::string montar_wav(int canais, int taxa, const std::string& amostras) {
  std::string wav = "RIFF";
  acrescentar_le(&wav, 36 + static_cast<uint32_t>(amostras.size()), 4);
  wav += "WAVEfmt ";
  acrescentar_le(&wav, 16, 4);
  acrescentar_le(&wav, 1, 2);  // PCM
  acrescentar_le(&wav, static_cast<uint32_t>(canais), 2);
  acrescentar_le(&wav, static_cast<uint32_t>(taxa), 4);
  acrescentar_le(&wav, static_cast<uint32_t>(taxa * canais * 2), 4);
  acrescentar_le(&wav, static_cast<uint32_t>(canais * 2), 2);
  acrescentar_le(&wav, 16, 2);
  wav += "data";
  acrescentar_le(&wav, static_cast<uint32_t>(amostras.size()), 4);
  return wav + amostras;
}

std::string gerar_tom(int canais, int taxa, double segundos) {
  std::string amostras;
  for (int i = 0; i < static_cast<int>(taxa * segundos); ++i)
    for (int canal = 0; canal < canais; ++canal) {
      double fase = 2 * M_PI * 440 * (canal + 1) * i / taxa;
      acrescentar_le(&amostras, static_cast<uint16_t>(static_cast<int16_t>(12000 * std::sin(fase))), 2);
    }
  return amostras;
}

// Se alguma montagem à vista propaga para outros espaços de montagem (ou se
// não dá para saber).
static bool ha_montagem_compartilhada() {
  FILE* montagens = fopen("/proc/self/mountinfo", "re");
  if (montagens == nullptr) return true;
  bool compartilhada = false;
  char linha[4096];
  while (!compartilhada && fgets(linha, sizeof linha, montagens) != nullptr)
    compartilhada = std::strstr(linha, " shared:") != nullptr;
  fclose(montagens);
  return compartilhada;
}

// No processo filho: liga as três saídas padrão, entra no diretório, aplica
// as opções e roda o programa.
[[noreturn]] static void rodar_no_filho(const std::string& diretorio, int entrada, int saida, int erros,
                                        const OpcoesExecucao& opcoes, const std::vector<std::string>& comando) {
  if (entrada < 0 || saida < 0 || erros < 0 || chdir(diretorio.c_str()) != 0) _exit(126);
  dup2(entrada, 0);
  dup2(saida, 1);
  dup2(erros, 2);
  // Só as três padrão ficam abertas, nem as que o próprio ctest deixou: o
  // programa vê os descritores que um shell lhe daria (o teste do limite de
  // descritores conta com isso).
  close_range(3, ~0u, 0);
  if (opcoes.erros_na_saida) dup2(1, 2);
  if (opcoes.mascara >= 0) umask(static_cast<mode_t>(opcoes.mascara));
  for (int descritor : opcoes.fechados) close(descritor);
  if (opcoes.grupo_proprio) setpgid(0, 0);
  if (!opcoes.montagens.empty()) {
    if (unshare(CLONE_NEWNS) != 0) _exit(126);
    // Num chroot (a máquina nova do CI) a raiz não é um ponto de montagem e
    // não pode ser tornada privada: serve se nenhuma montagem à vista
    // propaga, senão a do teste vazaria para fora dele.
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 &&
        (errno != EINVAL || ha_montagem_compartilhada()))
      _exit(STATUS_SEM_MONTAGEM_PRIVADA);
  }
  for (const auto& [origem, destino] : opcoes.montagens)
    if (mount(origem.c_str(), destino.c_str(), nullptr, MS_BIND, nullptr) != 0) _exit(126);
  auto limitar = [](int recurso, long valor) {
    if (valor < 0) return;
    struct rlimit limite = {static_cast<rlim_t>(valor), static_cast<rlim_t>(valor)};
    setrlimit(recurso, &limite);
  };
  limitar(RLIMIT_FSIZE, opcoes.limite_tamanho_arquivo);
  limitar(RLIMIT_AS, opcoes.limite_memoria);
  limitar(RLIMIT_NOFILE, opcoes.limite_descritores);
  if (!opcoes.entrada_padrao.empty()) {
    int entrada_pedida = open(opcoes.entrada_padrao.c_str(), opcoes.modo_da_entrada);
    if (entrada_pedida < 0) _exit(126);
    dup2(entrada_pedida, 0);
    close(entrada_pedida);
  }
  if (!opcoes.saida_padrao.empty()) {
    int saida_pedida = open(opcoes.saida_padrao.c_str(), O_WRONLY);
    if (saida_pedida < 0) _exit(126);
    dup2(saida_pedida, 1);
    close(saida_pedida);
  }
  // Como root as permissões não barram nada: o teste que as examina roda o
  // programa como um usuário comum.
  if (opcoes.usuario_comum && geteuid() == 0 &&
      (setgroups(0, nullptr) != 0 || setgid(USUARIO_COMUM) != 0 || setuid(USUARIO_COMUM) != 0))
    _exit(126);
  // Depois do setuid, que contaria este processo contra o limite do usuário
  // novo e faria o execve falhar.
  limitar(RLIMIT_NPROC, opcoes.limite_processos);
  for (const std::string& variavel : opcoes.ambiente) putenv(const_cast<char*>(variavel.c_str()));
  std::vector<char*> argumentos;
  for (const std::string& parte : comando) argumentos.push_back(const_cast<char*>(parte.c_str()));
  argumentos.push_back(nullptr);
  execvp(argumentos[0], argumentos.data());
  _exit(127);
}

// O carregador do Linux que roda o próprio Wine, de raro em raro, se queixa
// ao encerrar um processo do Wine ("Inconsistency detected by ld.so:
// dl-fini.c: ... Assertion ... failed!"), depois de o programa do Windows já
// ter terminado e com o status dele. A linha não vem do cofrali.exe, que não
// passa pelo ld.so: ela sai do que o teste compara, e só sob o Wine.
static std::string erros_do_programa(const std::string& caminho) {
  std::string erros = ler_arquivo(caminho).value_or("");
  if (!sob_o_wine()) return erros;
  const std::string queixa = "Inconsistency detected by ld.so: ";
  for (size_t inicio; (inicio = erros.find(queixa)) != std::string::npos;) {
    size_t fim = erros.find('\n', inicio);
    erros.erase(inicio, fim == std::string::npos ? std::string::npos : fim + 1 - inicio);
  }
  return erros;
}

static int status_de_saida(int estado) {
  return WIFEXITED(estado) ? WEXITSTATUS(estado) : 128 + WTERMSIG(estado);
}

static Execucao executar_uma_vez(const std::string& diretorio, const std::string& entrada,
                                 const OpcoesExecucao& opcoes, const std::vector<std::string>& antes) {
  // Entrada e saídas passam por arquivos fora do diretório de trabalho: sem
  // risco de travar com pipes cheios e sem sujar o que o teste examina. Cada
  // execução tem os seus, apagados no fim: duas ao mesmo tempo (de threads
  // do mesmo teste) não leem a entrada nem escrevem a saída uma da outra.
  static std::atomic<unsigned> execucoes{0};
  const std::string pasta = std::filesystem::path(diretorio).parent_path().string();
  const std::string prefixo = pasta + "/execucao-" + std::to_string(++execucoes);
  const std::string arquivo_entrada = prefixo + ".entrada", arquivo_saida = prefixo + ".saida",
                    arquivo_erros = prefixo + ".erros";
  gravar_arquivo(arquivo_entrada, entrada);
  std::vector<std::string> comando = antes;
  for (const std::string& parte : comando_para(opcoes)) comando.push_back(parte);
  for (const std::string& argumento : opcoes.argumentos) comando.push_back(argumento);
  pid_t filho = fork();
  if (filho == 0)
    rodar_no_filho(diretorio, open(arquivo_entrada.c_str(), O_RDONLY),
                   open(arquivo_saida.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644),
                   open(arquivo_erros.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), opcoes, comando);
  Execucao execucao;
  int estado = 0;
  waitpid(filho, &estado, 0);
  execucao.status = status_de_saida(estado);
  execucao.saida = ler_arquivo(arquivo_saida).value_or("");
  execucao.erros = erros_do_programa(arquivo_erros);
  for (const std::string* usado : {&arquivo_entrada, &arquivo_saida, &arquivo_erros}) std::remove(usado->c_str());
  return execucao;
}

Sessao iniciar_sessao(const std::string& diretorio, const OpcoesExecucao& opcoes) {
  // Cada sessão tem o seu arquivo de erros: duas ao mesmo tempo não se misturam.
  static int sessoes = 0;
  Sessao sessao;
  sessao.arquivo_erros =
      std::filesystem::path(diretorio).parent_path().string() + "/erros-" + std::to_string(++sessoes);
  int para_o_programa[2], do_programa[2];
  // O_CLOEXEC: uma segunda sessão aberta depois não herda os pipes desta, o
  // que impediria esta de ver o fim da sua entrada.
  if (pipe2(para_o_programa, O_CLOEXEC) != 0 || pipe2(do_programa, O_CLOEXEC) != 0) return sessao;
  std::vector<std::string> comando = comando_para(opcoes);
  for (const std::string& argumento : opcoes.argumentos) comando.push_back(argumento);
  sessao.processo = fork();
  if (sessao.processo == 0) {
    close(para_o_programa[1]);
    close(do_programa[0]);
    rodar_no_filho(diretorio, para_o_programa[0], do_programa[1],
                   open(sessao.arquivo_erros.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), opcoes, comando);
  }
  close(para_o_programa[0]);
  close(do_programa[1]);
  sessao.entrada = para_o_programa[1];
  sessao.saida = do_programa[0];
  return sessao;
}

// Lê o que houver na saída, esperando até o prazo. Devolve false no fim dela.
static bool ler_mais(Sessao* sessao, std::chrono::steady_clock::time_point prazo) {
  auto resta = std::chrono::duration_cast<std::chrono::milliseconds>(prazo - std::chrono::steady_clock::now());
  if (resta.count() <= 0) return false;
  struct pollfd espera = {sessao->saida, POLLIN, 0};
  if (poll(&espera, 1, static_cast<int>(resta.count())) <= 0) return false;
  char bloco[65536];
  ssize_t lidos = read(sessao->saida, bloco, sizeof bloco);
  if (lidos <= 0) return false;
  sessao->lido.append(bloco, static_cast<size_t>(lidos));
  return true;
}

bool esperar_texto(Sessao* sessao, const std::string& texto) {
  auto prazo = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  size_t achado;
  while ((achado = sessao->lido.find(texto, sessao->visto)) == std::string::npos)
    if (!ler_mais(sessao, prazo)) return false;
  sessao->visto = achado + texto.size();
  return true;
}

void digitar(Sessao* sessao, const std::string& texto) {
  exigir(write(sessao->entrada, texto.data(), texto.size()) == static_cast<ssize_t>(texto.size()),
         "digitar para o programa: " + std::string(std::strerror(errno)));
}

void fechar_entrada(Sessao* sessao) {
  if (sessao->entrada >= 0) close(sessao->entrada);
  sessao->entrada = -1;
}

Execucao encerrar_sessao(Sessao* sessao) {
  fechar_entrada(sessao);
  auto prazo = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (ler_mais(sessao, prazo)) {
  }
  close(sessao->saida);
  int estado = 0;
  while (waitpid(sessao->processo, &estado, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > prazo) {
      // Acabou o prazo e o programa não terminou: ele estava preso.
      kill(sessao->processo, SIGKILL);
      waitpid(sessao->processo, &estado, 0);
      break;
    }
    usleep(5000);
  }
  Execucao execucao;
  execucao.status = status_de_saida(estado);
  execucao.saida = sessao->lido;
  execucao.erros = erros_do_programa(sessao->arquivo_erros);
  return execucao;
}

Execucao executar_cofrali(const std::string& diretorio, const std::string& entrada,
                          const OpcoesExecucao& opcoes, const std::vector<std::string>& antes) {
  Execucao execucao = executar_uma_vez(diretorio, entrada, opcoes, antes);
  // Sob o Wine, de raro em raro o próprio Wine falha ao subir o processo. O
  // programa sempre escreve a abertura antes de qualquer outra coisa: saída
  // vazia quer dizer que ele nem chegou a rodar, e rodar de novo é seguro.
  for (int tentativa = 0; tentativa < 2 && execucao.saida.empty() && execucao.status != 0 &&
                          sob_o_wine();
       ++tentativa)
    execucao = executar_uma_vez(diretorio, entrada, opcoes, antes);
  return execucao;
}

// ---------------------------------------------------------------------------
// Telas esperadas

const std::string SEPARADOR = std::string(82, '-') + "\n";

std::string em_verde(const std::string& texto) { return "\x1b[32m" + texto + "\x1b[0m\n"; }

std::string abertura() {
  // As letras de ANSI Shadow; "·" marca cada EM QUAD (U+2001) que ocupa o
  // lugar da sombra da fonte.
  std::string faixa =
      "\x1b[32m\n"
      "         ██████· ██████· ███████·██████·  █████· ██·     ██·\n"
      "        ██······██····██·██······██···██·██···██·██·     ██·\n"
      "        ██·     ██·   ██·█████·  ██████··███████·██·     ██·\n"
      "        ██·     ██·   ██·██····  ██···██·██···██·██·     ██·\n"
      "        ·██████··██████··██·     ██·  ██·██·  ██·███████·██·\x1b[0m\n";
  std::string com_quad;
  for (size_t i = 0; i < faixa.size();) {
    if (faixa.compare(i, 2, "·") == 0) {
      com_quad += "\u2001";
      i += 2;
    } else {
      com_quad += faixa[i++];
    }
  }
  return SEPARADOR + com_quad + std::string(35, ' ') + "Pronto para investir?\n" + SEPARADOR;
}

std::string menu_no_fim() {
  return SEPARADOR + "\x1b[32m1 - Listar todos investimentos\x1b[0m\n" +
         "\x1b[33m2 - Editar investimento existente\x1b[0m\n" + "\x1b[31m3 - Excluir um investimento\x1b[0m\n" +
         "\x1b[32m4 - Criar investimento\x1b[0m\n" + "Digite uma opção: ";
}

std::string menu() { return menu_no_fim() + SEPARADOR; }

std::string tela_inicial(const std::string& total, const std::string& tabela) {
  return abertura() + em_verde("O total investido até o momento foi de: R$" + total) + tabela;
}

const std::string SAIDA_PARA_ARQUIVO_RUIM =
    "cofrali: dica: o arquivo não foi alterado. Se ele está errado, corrija-o no lugar indicado acima, ou "
    "renomeie-o (por exemplo para investimentos.json.velho) para começar com uma lista vazia.\n";

std::string dica_do_menu() {
  return std::string("cofrali: dica: as opções são de 1 a 4; para sair, ") +
         (sob_o_wine() ? "Ctrl+Z e depois Enter" : "Ctrl+D") + "\n";
}

std::string aviso_sem_arquivo(const std::string& diretorio) {
  std::string caminho = std::filesystem::canonical(diretorio).string();
  if (sob_o_wine()) {
    std::replace(caminho.begin(), caminho.end(), '/', '\\');
    caminho = "Z:" + caminho;
  }
  return "cofrali: aviso: não há investimentos.json em " + caminho +
         ": a lista começa vazia, e o arquivo é criado na primeira mudança\n";
}

std::string aviso_de_espera(unsigned long processo) {
  std::string quem = processo != 0 ? " (processo " + std::to_string(processo) + ")" : "";
  return "cofrali: aviso: outra cópia do programa" + quem +
         " está gravando 'investimentos.json'; esperando ela terminar (Ctrl+C desiste sem gravar nada)\n";
}

const std::string PROMPT_MENU = "Digite uma opção: ";
const std::string PREFIXO_LEITURA = "cofrali: erro: lendo 'investimentos.json': ";
const std::string MUSICA = "1. Rarev Ivar.wav";

std::vector<std::string> outros_nomes(const std::string& diretorio) {
  std::vector<std::string> achados;
  for (const std::string& nome : listar_diretorio(diretorio))
    if (nome != "investimentos.json" && nome != MUSICA) achados.push_back(nome);
  return achados;
}

bool esperar_no_arquivo(const std::string& caminho, const std::string& texto) {
  return esperar_ate([&] { return ler_arquivo(caminho).value_or("").find(texto) != std::string::npos; },
                     std::chrono::milliseconds(10));
}

std::string lista_de(int64_t quantos) {
  std::vector<Investimento> lista;
  for (int64_t i = 1; i <= quantos; ++i) lista.push_back({i, "investimento " + std::to_string(i), i, {}});
  return codificar_investimentos(lista);
}

std::vector<Investimento> lista_grande(int64_t quantos) {
  std::vector<Investimento> lista;
  for (int64_t i = 1; i <= quantos; ++i)
    lista.push_back({i, "investimento número " + std::to_string(i) + (i % 7 == 0 ? " ação 🚀" : ""),
                     (i % 3 == 0 ? -1 : 1) * i * 37, {}});
  return lista;
}

bool ainda_rodando(pid_t processo) {
  siginfo_t estado = {};
  return waitid(P_PID, static_cast<id_t>(processo), &estado, WEXITED | WNOHANG | WNOWAIT) == 0 && estado.si_pid == 0;
}

ChamadaDoStrace ler_chamada_do_strace(const std::string& linha) {
  // O strace alinha o " = " do resultado com espaços depois do ')'; o nome
  // vem depois do número do processo (com -f) e antes do '('.
  const size_t abre = linha.find('('), igual = linha.rfind(" = ");
  if (abre == std::string::npos || igual == std::string::npos || igual < abre) return {};
  const size_t fecha = linha.find_last_not_of(' ', igual);
  if (linha[fecha] != ')') return {};
  const size_t espaco = linha.find_last_of(' ', abre), comeco = espaco == std::string::npos ? 0 : espaco + 1;
  ChamadaDoStrace chamada;
  chamada.nome = linha.substr(comeco, abre - comeco);
  for (size_t pos = abre + 1; pos < fecha;) {
    const size_t fim = std::min(linha.find(", ", pos), fecha);
    chamada.argumentos.push_back(linha.substr(pos, fim - pos));
    pos = fim + 2;
  }
  chamada.resultado = linha.substr(igual + 3);
  return chamada;
}

const std::string TRES =
    R"([{"id": 1, "nome": "a", "valor": 10}, {"id": 2, "nome": "b", "valor": 20}, {"id": 3, "nome": "c", "valor": 30}])";

const std::string TRES_COM_X =
    R"([{"id": 1, "nome": "a", "valor": 10}, {"id": 2, "nome": "b", "valor": 20}, {"id": 3, "nome": "c", "valor": 30}, )"
    R"({"id": 4, "nome": "x", "valor": 5}])";

const std::string TABELA_TRES =
    "  id  nome      valor\n"
    "----  ------  -------\n"
    "   1  a            10\n"
    "   2  b            20\n"
    "   3  c            30\n";

const std::string EDITAR = "Qual investimento deseja alterar:Digite o novo nome: Digite o novo valor: ";
const std::string EXCLUIR = "Digite o id do investimento a excluir: ";
const std::string CRIAR = "Nome do investimento: Valor do investimento: ";

std::string sessao_com_tres(const std::string& acao) {
  return tela_inicial("60", TABELA_TRES) + menu() + acao + menu_no_fim() + "\n";
}

std::string linha_esperada(const ColunasEsperadas& colunas, const std::string& id, const std::string& nome,
                           size_t largura_do_nome, const std::string& valor) {
  return std::string(colunas.id - id.size(), ' ') + id + "  " + nome + std::string(colunas.nome - largura_do_nome, ' ') +
         "  " + std::string(colunas.valor - valor.size(), ' ') + valor + "\n";
}

std::string cabecalho_esperado(const ColunasEsperadas& colunas) {
  return linha_esperada(colunas, "id", "nome", 4, "valor") + std::string(colunas.id, '-') + "  " +
         std::string(colunas.nome, '-') + "  " + std::string(colunas.valor, '-') + "\n";
}

const std::string TABELA_SEMENTE_5 =
    "  id  nome              valor\n"
    "----  --------------  -------\n"
    "   1  celular            1500\n"
    "   2  geladeira          1300\n"
    "   3  notebook           3500\n"
    "   4  IPhone             7000\n"
    "   5  Placa de Video     1200\n";

void TesteComDiretorio::SetUp() {
  char modelo[] = "/tmp/cofrali-teste-XXXXXX";
  ASSERT_NE(mkdtemp(modelo), nullptr);
  base = modelo;
  diretorio = base + "/trabalho";
  std::filesystem::create_directory(diretorio);
}

void TesteComDiretorio::dar_ao_usuario_comum() {
  if (geteuid() != 0) return;
  exigir(chmod(base.c_str(), 0755) == 0, "abrir " + base + " para o usuário comum");
  for (const auto& entrada : std::filesystem::recursive_directory_iterator(diretorio))
    exigir(lchown(entrada.path().c_str(), USUARIO_COMUM, USUARIO_COMUM) == 0,
           "dar " + entrada.path().string() + " ao usuário comum");
  exigir(lchown(diretorio.c_str(), USUARIO_COMUM, USUARIO_COMUM) == 0, "dar " + diretorio + " ao usuário comum");
}

void TesteComDiretorio::TearDown() {
  std::error_code ignorado;
  std::filesystem::permissions(diretorio, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ignorado);
  std::filesystem::remove_all(base, ignorado);
}
