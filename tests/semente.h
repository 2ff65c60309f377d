// O conjunto de exemplo na forma escrita: o único texto dele nos testes,
// tanto nos de unidade quanto nos de ponta a ponta.
#pragma once

#include <string>

inline const std::string SEMENTE =
    R"([{"id": 1, "nome": "celular", "valor": 1500}, {"id": 2, "nome": "geladeira", "valor": 1300}, )"
    R"({"id": 3, "nome": "notebook", "valor": 3500}, {"id": 4, "nome": "IPhone", "valor": 7000}, )"
    R"({"id": 5, "nome": "Placa de Video", "valor": 1200}, {"id": 6, "nome": "PS5", "valor": 4999}])";
