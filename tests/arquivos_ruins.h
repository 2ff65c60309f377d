// Arquivos de dados que não são uma lista de investimentos, cada um com a
// explicação exata que o programa dá. A mesma tabela serve aos testes do
// leitor e aos de ponta a ponta, onde ela vem depois de
// "lendo 'investimentos.json': ".
#pragma once

#include <string>
#include <vector>

// Pairs raw file content with the one message it must produce. The rows are plain data and run
// nothing themselves: a test feeds conteudo to the reader and compares the answer with erro, so
// rewording a message in the reader means changing it here too. Elements, lines and columns in the
// messages count from 1.
struct ArquivoRuim {
  // Holds bytes, not necessarily text: it may be empty or invalid UTF-8. Rows built from a plain
  // literal go through const char*, so an embedded NUL would cut the content short there.
  std::string conteudo;
  std::string erro;  // a mensagem depois de "lendo 'investimentos.json': "
};

// Whole message with no position, shared by input that ends early ("..., ") and by stray text
// after the list ("] lixo"). A surplus "]" right after the list is a different case, reported with
// its line and column.
inline const std::string FECHAMENTO =
    "JSON malformado: uma lista ou um objeto não se fecha (o arquivo acaba antes da hora, ou há "
    "colchetes, chaves ou conteúdo a mais)";

// Only the tail of a message: rows put the line, column and element in front, ending in ": ",
// before joining it.
inline const std::string MALFORMADO =
    "JSON malformado (vírgula, dois-pontos, chave, colchete ou aspas faltando ou sobrando)";

inline const std::vector<ArquivoRuim>& arquivos_ruins() {
  // Built once, on the first call. Numeric rows sit just outside the signed 64-bit range:
  // 9223372036854775808 is the maximum plus one and -9223372036854775809 the minimum minus one. In
  // the nesting row the inner brackets start at column 35, so column 548 is the 514th of 2000;
  // changing the text before them or the reader's depth limit moves that number.
  static const std::vector<ArquivoRuim> casos = {
      {"", "o arquivo não tem nenhum valor JSON (está vazio ou só tem espaços)"},
      {" \n\t\r\n ", "o arquivo não tem nenhum valor JSON (está vazio ou só tem espaços)"},
      {R"([{"id": 1, "nome": "a", "valor": 10}, {"id": 2, "no)", "um texto abre aspas e não as fecha"},
      {R"([{"id": 1, "nome": "a", "valor": 10}, )", FECHAMENTO},
      {R"([{"id": 1, "nome": "a", "valor": 10}] lixo)", FECHAMENTO},
      {R"([{"id": 1, "nome": "a", "valor": 10}]])", "linha 1, coluna 38: há conteúdo depois do fim da lista"},
      {"[\n  {\"id\": 1, \"nome\": \"a\", \"valor\": 1},\n  {\"id\": 2, \"nome\": \"b\", \"valor\": 1}\n]]",
       "linha 4, coluna 2: há conteúdo depois do fim da lista"},
      {R"({"id": 1, "nome": "a", "valor": 10})", "o conteúdo deveria ser uma lista JSON ([...]), mas é um objeto"},
      {R"([{"id": 1, "nome": "a", "valor": 10}, "b"])",
       "elemento 2: deveria ser um objeto com id, nome e valor, mas é um texto"},
      {R"([{"nome": "a", "valor": 10}])", "elemento 1: falta o membro 'id'"},
      {R"([{"id": 1, "valor": 10}])", "elemento 1: falta o membro 'nome'"},
      {R"([{"id": 1, "nome": "a"}])", "elemento 1: falta o membro 'valor'"},
      {R"([{"id": "1", "nome": "a", "valor": 10}])",
       "elemento 1, membro 'id': deveria ser um número inteiro, mas é um texto"},
      {R"([{"id": 1.0, "nome": "a", "valor": 10}])",
       "elemento 1, membro 'id': deveria ser um número inteiro, mas é 1.0"},
      {R"([{"id": true, "nome": "a", "valor": 10}])",
       "elemento 1, membro 'id': deveria ser um número inteiro, mas é um booleano"},
      {R"([{"id": null, "nome": "a", "valor": 10}])",
       "elemento 1, membro 'id': deveria ser um número inteiro, mas é null"},
      {R"([{"id": 1, "nome": 7, "valor": 10}])", "elemento 1, membro 'nome': deveria ser um texto, mas é um número"},
      {R"([{"id": 1, "nome": 7.5, "valor": 10}])", "elemento 1, membro 'nome': deveria ser um texto, mas é um número"},
      {R"([{"id": 1, "nome": true, "valor": 10}])",
       "elemento 1, membro 'nome': deveria ser um texto, mas é um booleano"},
      {R"([{"id": 1, "nome": null, "valor": 10}])", "elemento 1, membro 'nome': deveria ser um texto, mas é null"},
      {R"([{"id": 1, "nome": "a", "valor": "10"}])",
       "elemento 1, membro 'valor': deveria ser um número inteiro, mas é um texto"},
      {R"([{"id": 1, "nome": "a", "valor": 10.5}])",
       "elemento 1, membro 'valor': deveria ser um número inteiro, mas é 10.5"},
      {R"([{"id": 1, "nome": "a", "valor": false}])",
       "elemento 1, membro 'valor': deveria ser um número inteiro, mas é um booleano"},
      {R"([{"id": 1, "nome": "a", "valor": null}])",
       "elemento 1, membro 'valor': deveria ser um número inteiro, mas é null"},
      {R"([{"id": 1, "nome": "a", "valor": 18446744073709551616}])",
       "elemento 1, membro 'valor': o número 18446744073709551616 está fora do intervalo de 64 bits"},
      {"[{\"id\": 1, \"nome\": \"a\xe9\", \"valor\": 10}]", "linha 1, coluna 22: o arquivo não é texto UTF-8 válido"},
      {R"([{"id": 1, "nome": "a\q", "valor": 10}])", "linha 1, coluna 25, elemento 1, membro 'nome': texto com escape inválido"},
      {R"([{"id": 1, "nome": "a\u12", "valor": 10}])",
       "linha 1, coluna 27, elemento 1, membro 'nome': texto com escape inválido"},
      {"{\"id\": 1}", "o conteúdo deveria ser uma lista JSON ([...]), mas é um objeto"},
      {"42", "o conteúdo deveria ser uma lista JSON ([...]), mas é um número"},
      {"[1]", "elemento 1: deveria ser um objeto com id, nome e valor, mas é um número"},
      {R"([{"id":1,"nome":"a","valor":2}, []])",
       "elemento 2: deveria ser um objeto com id, nome e valor, mas é uma lista"},
      {R"([{"id":1,"nome":"a","valor":1e3}])",
       "elemento 1, membro 'valor': deveria ser um número inteiro, mas é 1e3"},
      {R"([{"id":9223372036854775808,"nome":"a","valor":2}])",
       "elemento 1, membro 'id': o número 9223372036854775808 está fora do intervalo de 64 bits"},
      {R"([{"id":1,"nome":"a","valor":-9223372036854775809}])",
       "elemento 1, membro 'valor': o número -9223372036854775809 está fora do intervalo de 64 bits"},
      {R"([{"id":01,"nome":"a","valor":2}])", "elemento 1, membro 'id': número malformado: 01"},
      {"[]\n\n  x", FECHAMENTO},
      {"[{\"id\":1,\"nome\":\"a\",\"valor\":2} {\"id\":2}]", "linha 1, coluna 32, elemento 2: " + MALFORMADO},
      {"[\n{\"id\":1,\"nome\":\"\xc3\",\"valor\":2}]", "linha 2, coluna 17: o arquivo não é texto UTF-8 válido"},
      {R"([{"id":1,"nome":"\ud800","valor":2}])",
       "linha 1, coluna 25, elemento 1, membro 'nome': texto com escape inválido"},
      {"[{\"id\":1,\"nome\":\"a\tb\",\"valor\":2}]", "caractere de controle sem escape dentro de um texto"},
      {R"([{"id":1,"nome":"a","valor":2,"x":tru}])",
       "linha 1, coluna 35, elemento 1, membro 'x': valor desconhecido (esperava true, false ou null)"},
      {R"([{"id":1,"nome":"a","valor":2,"x":nul}])",
       "linha 1, coluna 35, elemento 1, membro 'x': valor desconhecido (esperava true, false ou null)"},
      {R"([{"id":1,"nome":"a","valor":2,"x":-}])", "elemento 1, membro 'x': número malformado: -"},
      {R"([{"id":1,"nome":"a","valor":2,"x":[1,]}])", "linha 1, coluna 38, elemento 1, membro 'x': " + MALFORMADO},
      {R"([{"id":1,"nome":"a","valor":2,"\u001b[31m":-}])", "elemento 1, membro '\\x1b[31m': número malformado: -"},
      {R"([{"id":1,"nome":"a","valor":2,"x":)" + std::string(2000, '[') + std::string(2000, ']') + "}]",
       "linha 1, coluna 548, elemento 1, membro 'x': listas ou objetos aninhados fundo demais"},
  };
  // The reference points to the static table, so it stays valid between calls and callers share
  // one copy.
  return casos;
}

