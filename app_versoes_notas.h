// COFRALI: o que o diretório das versões diz das versões, além delas: a nota
// de cada uma e a caminhada de desfazer e refazer.
//
// A nota ("0000000042-1765726330.sobre", ao lado da versão de mesmo nome) é
// gravada com a trava na mão logo depois da troca que substituiu a versão:
// quantos investimentos ela tem e o total (somados enquanto a gravação a lia,
// de graça), e o que a mudança que veio depois dela fez ("criou 'X'"). Assim
// --versoes não relê versões grandes. Uma versão sem nota (de uma gravação de
// antes das notas, ou cuja nota não pôde ser gravada) é lida como antes. Se a
// versão é o próprio arquivo que a gravação leu e validou, a nota guarda
// também a identidade dela (a linha "validada"): restaurá-la, com a mesma
// identidade, não pede lê-la de novo.
//
// A caminhada (o arquivo "caminhada") é gravada depois de cada --desfazer,
// --refazer e --restaurar: de onde a caminhada partiu (o topo), que versão a
// lista de agora é (a posição), a identidade do arquivo de dados logo
// depois da troca e a conta da lista restaurada. Ela só vale enquanto o arquivo tem aquela identidade:
// qualquer outra gravação, deste programa ou de outro, a desfaz.
//
// Os dois são escritos como qualquer arquivo do programa (app_escritor.h) e
// só são lidos se são de confiança, como as versões.
#pragma once

#include "app_mudanca.h"
#include "app_sistema.h"
#include "app_versoes.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

/// O que uma mudança fez, em duas partes: o verbo no infinitivo ("criar",
/// "desfazer") e o resto ("'CDB Banco X'", "12 investimentos"); vazio se não
/// se sabe.
struct OQueVeioDepois {
  std::string verbo, resto;
};

/// "criou 'CDB Banco X'", para a coluna "depois" de --versoes; "mudou por
/// fora" se não se sabe.
std::string dizer_no_passado(const OQueVeioDepois& depois);

/// "criar 'CDB Banco X'", para "antes de ..."; "" se não se sabe.
std::string dizer_no_infinitivo(const OQueVeioDepois& depois);

/// O que a mudança fez, com o que ela respondeu (Feito).
OQueVeioDepois descrever_mudanca(const Mudanca& mudanca, const Feito& feito);

/// A nota de uma versão.
struct Nota {
  std::optional<size_t> investimentos;  // sem valor: a versão não foi lida inteira
  __int128 total = 0;
  OQueVeioDepois depois;
  // A versão como estava quando a nota foi gravada, se ela era então o próprio
  // arquivo que a gravação tinha acabado de ler e validar inteiro (e a conta
  // é dele). Sem valor numa nota de antes disso, ou numa versão que é cópia.
  std::optional<Identidade> validada;
};

/// Se a versão, identificada agora, é a que a nota diz ter sido lida e
/// validada: o mesmo arquivo, com o mesmo tamanho e as mesmas datas de
/// modificação e de mudança (esta, ninguém volta atrás à mão). Então ela não
/// precisa ser lida de novo para ser restaurada, e a conta é a da nota.
bool nota_valida_a_versao(const Nota& nota, const Identidade& versao);

/// O nome da nota da versão de nome `nome_da_versao`.
std::string nomear_nota(const std::string& nome_da_versao);

/// Grava a nota da versão (por cima de uma que houver).
Erro gravar_nota(const Diretorio& versoes, const std::string& nome_da_versao, const Nota& nota);

/// Lê a nota da versão, se ela existe e é de confiança (`arquivo` é o
/// arquivo de dados); false se não há nota que sirva.
bool ler_nota(const Diretorio& versoes, const std::string& nome_da_versao, const Identidade& arquivo, Nota* nota);

/// Onde a caminhada de desfazer e refazer está.
struct Caminhada {
  uint64_t topo = 0;     // a versão que o primeiro --desfazer guardou
  uint64_t posicao = 0;  // a versão que a lista de agora é
  bool anda = false;     // false: só a posição (um --restaurar), nada a refazer
  Identidade arquivo;    // o arquivo de dados logo depois da troca
  // A data de mudança dele e a conta da lista restaurada (que foi lida e
  // validada, ou cuja nota a validava); uma caminhada de antes não as tem.
  bool com_mudado = false;
  std::optional<size_t> investimentos;
  __int128 total = 0;
};

/// Grava a caminhada (por cima da que houver).
Erro gravar_caminhada(const Diretorio& versoes, const Caminhada& caminhada);

/// Lê a caminhada, se há uma gravada e de confiança.
bool ler_caminhada(const Diretorio& versoes, const Identidade& arquivo, Caminhada* caminhada);

/// Se a caminhada ainda descreve o arquivo de dados como ele está agora
/// (`atual`): o mesmo arquivo, com o mesmo tamanho e a mesma data de
/// modificação. A data de mudança fica de fora: o link da próxima versão a
/// muda.
bool caminhada_vale(const Caminhada& caminhada, const Identidade& atual);

/// Se o arquivo de dados, identificado antes do link da versão nova
/// (`antes_do_link`: o link muda a data de mudança), é sem mudança nenhuma,
/// data de mudança inclusive, o que a restauração da caminhada deixou: então
/// a lista de agora é a versão restaurada, e a conta dela é a da caminhada.
bool caminhada_conta_o_arquivo(const Caminhada& caminhada, const Identidade& antes_do_link);

/// Com a troca feita e a trava na mão: a nota da versão que o arquivo era
/// (`guardada`; `lida` é ele como foi lido, `depois` o arquivo novo), a
/// caminhada, se a mudança é uma restauração, e a poda, que poupa a
/// caminhada em andamento. Sem a nota ou a caminhada nada se perde (a versão
/// é lida inteira em --versoes; o próximo --desfazer recomeça da mais nova),
/// e o que não pôde ser gravado vai para *avisos, com `gravando` na frente.
void anotar_e_podar(const VersaoGuardada& guardada, const Mudanca& mudanca, const Feito& feito,
                    const Identidade& lida, const Identidade& depois, const std::string& gravando,
                    std::vector<std::string>* avisos);
