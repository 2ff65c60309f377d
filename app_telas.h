// COFRALI: as telas que mostram a lista, a inicial e a listagem.
//
// Cada tela lê o arquivo de novo (nada fica guardado entre uma tela e
// outra), escreve o que mostra na saída padrão e, se o arquivo não pode ser
// lido ou não é uma lista de investimentos, devolve false e explica em *erro,
// sem ter escrito nada da tabela. Um arquivo que não existe é a lista vazia.
#pragma once

#include <string>

/// A tela inicial: a linha verde com o total investido e a tabela dos cinco
/// primeiros.
bool exibir_inicio(const std::string& arquivo, std::string* erro);

/// Quem abre o programa num diretório sem o arquivo de dados ouve, depois da
/// tela inicial, que a lista vazia é por isso.
void avisar_se_nao_ha_arquivo(const std::string& arquivo);

/// A listagem: a tabela de todos os investimentos, na ordem do arquivo.
bool listar_investimentos(const std::string& arquivo, std::string* erro);
