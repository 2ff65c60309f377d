// COFRALI: as versões guardadas do arquivo de dados, para desfazer.
//
// Cada gravação que muda a lista guarda o conteúdo que ela substitui, byte a
// byte, num diretório ao lado do arquivo de verdade (links seguidos):
// ".investimentos.json.versoes", só do dono. Cada versão é um arquivo cujo
// nome diz a ordem e quando o conteúdo foi gravado,
// "0000000042-1765726330.json" (ao menos dez algarismos de ordem; passando
// de 9999999999, onze, e assim por diante); onde o sistema deixa, é o próprio
// arquivo substituído com mais um nome (um link físico, sem cópia). A ordem
// é o número da versão para o usuário: ela não muda enquanto a versão fica.
// Ficam as VERSOES_GUARDADAS mais novas, a mais nova de cada um dos últimos
// DIAS_GUARDADOS dias e a de cada um dos últimos MESES_GUARDADOS meses, até
// o limite de tamanho (escolher_as_que_ficam). Ao lado de cada versão pode
// haver a nota dela (app_versoes_notas.h), que sai com ela. O diretório só é
// mexido com a trava do diretório do arquivo na mão.
//
// Uma versão volta a ser a lista inteira: só um diretório e versões em que
// ninguém mais pode ter mexido são usados. O diretório tem de ser um
// diretório de verdade (não um link), do dono do arquivo de dados ou de quem
// roda o programa, sem escrita para o grupo nem para os outros; cada versão,
// um arquivo comum (nunca seguido por um link) de um desses donos.
#pragma once

#include "app_sistema.h"

#include <cstdint>
#include <string>
#include <vector>

/// Quantas das mais novas ficam, qualquer que seja a data (dentro do limite
/// de tamanho).
constexpr size_t VERSOES_GUARDADAS = 20;
/// De quantos dias (hoje inclusive) e de quantos meses (este inclusive) fica
/// a mais nova de cada um, pela data da versão na hora local.
constexpr int DIAS_GUARDADOS = 31;
constexpr int MESES_GUARDADOS = 24;
/// O diretório inteiro fica dentro do maior entre este tamanho e
/// VEZES_O_ARQUIVO vezes o arquivo de dados.
constexpr int64_t BYTES_GUARDADOS = int64_t{64} << 20;
constexpr int64_t VEZES_O_ARQUIVO = 10;

/// Uma versão: o nome do arquivo dela no diretório das versões, a ordem em
/// que foi guardada e quando o conteúdo dela foi gravado (segundos desde
/// 1970).
struct Versao {
  std::string nome;
  uint64_t ordem = 0;
  int64_t segundos = 0;
  int64_t tamanho = 0;  // os bytes do arquivo dela
};

/// O nome do diretório das versões do arquivo `nome`, ao lado dele.
std::string nomear_diretorio_de_versoes(const std::string& nome);

/// Se o diretório (o caminho dele, com ou sem a barra no fim) tem o nome de
/// um diretório de versões: um arquivo de dados lá dentro seria uma versão
/// guardada, que só o programa escreve.
bool eh_diretorio_de_versoes(std::string_view diretorio);

/// Abre o diretório das versões do arquivo `nome` (identificado como
/// `arquivo`; existe == false se ele ainda não existe) em *versoes, só se ele
/// é de confiança; senão o erro explica por quê. Com `criar`, cria-o se não
/// existe, e *criado diz se foi agora.
Erro abrir_versoes(const Diretorio& diretorio, const std::string& nome, const Identidade& arquivo, bool criar,
                   Diretorio* versoes, bool* criado);

/// Se a versão identificada é de um dono em que se pode confiar (o do
/// arquivo de dados, `arquivo`, ou quem roda o programa).
Erro conferir_dono_da_versao(const Identidade& versao, const Identidade& arquivo);

/// As versões do diretório aberto, da mais nova (a de maior ordem) para a
/// mais velha. As que têm nome de versão mas não são de confiança (um link, um
/// arquivo de outro dono) ficam de fora, cada uma com o porquê em
/// *recusadas, se dado.
std::vector<Versao> listar_versoes(const Diretorio& versoes, const Identidade& arquivo,
                                   std::vector<std::string>* recusadas = nullptr);

/// A data de uma versão como as mensagens a mostram, na hora local:
/// "14/12/2026 15:32:10".
std::string formatar_data(int64_t segundos);

/// O que guardar_versao deixou.
struct VersaoGuardada {
  Diretorio versoes;       // aberto, para quem poda ou desfaz; fechar com fechar_diretorio
  std::string nome;        // a versão criada agora ("" se nenhuma)
  std::string atual;       // a versão que é o arquivo de agora: a criada, ou a que já era
  uint64_t ordem = 0;      // a ordem dela
  bool ligada = false;     // o arquivo tem um nome no diretório das versões (um link físico)
  bool diretorio_criado = false;  // o diretório das versões nasceu agora
  Identidade antes;        // o arquivo como estava antes do link, que muda a data de mudança dele
};

/// Com a trava do diretório na mão e o arquivo `nome` aberto em `original`
/// (-1 se ele não existe, e então a versão é a lista vazia): guarda o
/// conteúdo dele como a versão mais nova, com um link físico ou, onde o
/// sistema não deixa, uma cópia levada ao disco. Se ele já é a versão mais
/// nova (uma gravação morreu antes da troca), nada é criado. Devolve false,
/// com o motivo em *erro, se não conseguiu: a gravação segue sem a versão.
bool guardar_versao(const Diretorio& diretorio, const std::string& nome, int original, VersaoGuardada* guardada,
                    std::string* erro);

/// Quais das versões (da mais nova para a mais velha) ficam, agora
/// (`agora`, segundos desde 1970): as VERSOES_GUARDADAS mais novas, a mais
/// nova de cada um dos últimos DIAS_GUARDADOS dias e a de cada um dos
/// últimos MESES_GUARDADOS meses; e, se elas juntas passam de `limite`
/// bytes, saem as mais velhas primeiro, menos as de ordem entre
/// `protegida_de` e `protegida_ate` (a caminhada em andamento) e a mais nova.
std::vector<bool> escolher_as_que_ficam(const std::vector<Versao>& versoes, int64_t agora, int64_t limite,
                                        uint64_t protegida_de, uint64_t protegida_ate);

/// Depois da troca: apaga, com as notas, as versões que não ficam (só as de
/// confiança; `arquivo` é o arquivo de dados como foi lido, `tamanho` o de
/// agora, e as de ordem entre `protegida_de` e `protegida_ate` são a
/// caminhada em andamento).
void podar_versoes(const Diretorio& versoes, const Identidade& arquivo, int64_t tamanho, uint64_t protegida_de,
                   uint64_t protegida_ate);

/// Sem a troca: tira a versão que guardar_versao criou (ela é igual ao
/// arquivo, que ficou como estava) e o diretório das versões, se ele nasceu
/// agora e ficou vazio.
void desfazer_versao_guardada(const Diretorio& diretorio, const std::string& nome, VersaoGuardada* guardada);
