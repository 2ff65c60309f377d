// COFRALI: as ações que mudam os investimentos.
//
// Cada ação recebe o que o usuário já respondeu, diz a sua mudança como dado
// (app_mudanca.h), a entrega ao arquivo de dados (app_arquivo.h), que a
// aplica ao conteúdo que estiver lá na hora de gravar, e só então confirma na
// saída padrão com o que a gravação diz que fez. Devolve
// false, com o motivo em *erro, se nada foi feito. Um arquivo com o mesmo id
// em vários registros (editado à mão) ganha uma gravação e uma confirmação
// para cada um. Quem pergunta é o menu (app.cpp) ou a linha de comando.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

/// Lê o arquivo inteiro só para saber se ele é uma lista de investimentos: a
/// edição o lê entre o id e o novo nome, para que um arquivo ruim apareça
/// logo.
bool conferir_lista(const std::string& arquivo, std::string* erro);

/// Muda o nome e o valor de cada investimento com o id digitado; um nome ou
/// valor vazio fica como estava.
bool editar_investimento(const std::string& arquivo, std::string_view investimento_id, const std::string& novo_nome,
                         const std::string& novo_valor, std::string* erro);

/// Tira cada investimento com o id digitado.
bool excluir_investimento(const std::string& arquivo, std::string_view investimento_id, std::string* erro);

/// Acrescenta no fim um investimento com o próximo id (o maior mais um).
bool criar_novo_investimento(const std::string& arquivo, std::string_view nome, int64_t valor, std::string* erro);

